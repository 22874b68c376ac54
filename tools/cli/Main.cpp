// talvero-cli: the command-line side of TALVERO.
//
//   talvero-cli                       analyse the embedded demo take
//   talvero-cli <command> [args...]   run one subcommand (see Commands.cpp)
//   talvero-cli help                  list the subcommands

#include "tools/cli/Command.h"
#include "tools/io/Interruption.h"
#include "tools/io/Paths.h"
#include "tools/io/StandardStreams.h"

#include "engine/Parameters.h"

#include <iostream>
#include <string>

namespace
{
void printHelp (std::ostream& out)
{
    out << "usage: talvero-cli <command> [arguments]\n\n"
           "commands:\n";
    for (const auto& c : tv::cli::commands())
    {
        out << "  " << c.name << " " << c.arguments << "\n";
        tv::cli::printSummary (c, "      ", out);
    }
    out << "\nsegment and render options:\n" << tv::parameters::optionsHelp();
    out << "\nWithout a command, talvero-cli runs \"" << tv::cli::commands().front().name
        << "\" on the embedded demo take.\n";
}
} // namespace

int main (int argc, char** argv)
{
    using namespace tv::cli;
    tv::io::openClosedStandardStreams();

    if (const char* notUtf8 = tv::io::firstArgumentNotUtf8 (argc, argv))
    {
        std::cerr << "talvero-cli: " << tv::io::notUtf8Text (notUtf8) << "\n";
        return exitUsage;
    }

    if (argc < 2)
        return commands().front().run ({});

    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h")
    {
        printHelp (std::cout);
        return exitOk;
    }

    for (const auto& c : commands())
        if (name == c.name)
        {
            // Ctrl-C or kill: the command stops, removes what it had not
            // finished, and the program then ends by the signal.
            tv::io::InterruptionGuard guard;
            const int result = c.run (Args (argv + 2, argv + argc));
            if (tv::io::InterruptionGuard::signalReceived() != 0)
                tv::io::InterruptionGuard::endBySignal();
            return result;
        }

    std::cerr << "talvero-cli: unknown command \"" << name << "\"\n\n";
    printHelp (std::cerr);
    return exitUsage;
}
