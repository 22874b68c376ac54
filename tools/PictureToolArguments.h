#pragma once

// The command line of the picture tools (render-waveform, render-editor): plain
// names only. "-h"/"--help" prints the usage; any other option, or too many
// names, is refused, so an option never becomes a folder name.

#include <cstring>
#include <iostream>

namespace tv::tools
{

// False when the program should end now with exitCode.
inline bool checkPictureToolArguments (int argc, char** argv, const char* name, const char* usage, int maxNames,
                                       int& exitCode)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
        {
            if (std::strcmp (argv[i], "-h") == 0 || std::strcmp (argv[i], "--help") == 0)
            {
                std::cout << usage;
                exitCode = 0;
                return false;
            }
            std::cerr << name << ": unknown option " << argv[i] << "\n" << usage;
            exitCode = 2;
            return false;
        }
    if (argc - 1 > maxNames)
    {
        std::cerr << name << ": too many arguments\n" << usage;
        exitCode = 2;
        return false;
    }
    return true;
}

} // namespace tv::tools
