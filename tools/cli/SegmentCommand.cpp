// talvero-cli segment [file.wav] [detection options]
//
// Analyses a WAV file (the embedded demo take when none is named), segments it
// with the given sensitivities and extends (the defaults otherwise; no taught
// examples) and prints the ESS and BREATH regions as CSV on standard output.

#include "tools/cli/Command.h"
#include "tools/cli/Detection.h"
#include "tools/io/Paths.h"

#include <iostream>

namespace tv::cli
{

namespace
{
constexpr const char* kName = "segment";
}

int runSegment (const Args& args)
{
    std::string file, error;
    DetectionSettings settings;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-h" || a == "--help")
        {
            printUsage (kName, std::cout);
            return exitOk;
        }
        if (readDetectionOption (args, i, settings, error))
        {
            if (! error.empty())
                return usageError (kName, error);
        }
        else if (a.size() > 1 && a[0] == '-')
            return usageError (kName, "unknown option " + a);
        else if (a.empty())
            return usageError (kName, tv::io::emptyInputNameText);
        else if (file.empty())
            file = a;
        else
            return usageError (kName, "only one input file can be segmented at a time");
    }

    AudioInput input;
    if (! openAudio (file, input, error))
    {
        std::cerr << "talvero-cli segment: " << error << "\n";
        return exitFailed;
    }

    const auto analysis = analyseInput (input, error);
    if (analysis == nullptr)
    {
        std::cerr << "talvero-cli segment: " << error << "\n";
        return exitFailed;
    }

    if (! writeSegmentCsv (*segmentAnalysis (*analysis, settings, nullptr), std::cout))
    {
        std::cerr << "talvero-cli segment: writing to standard output failed\n";
        return exitFailed;
    }
    return exitOk;
}

} // namespace tv::cli
