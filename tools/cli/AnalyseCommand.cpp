// talvero-cli analyse [file.wav] [--csv out.csv]
//
// Analyses a WAV file (the embedded demo take when none is named) the way a
// capture is analysed: all channels mixed, fed in blocks as the host would.
// Prints a summary; with --csv writes every frame's 112 features.

#include "tools/cli/AudioInput.h"
#include "tools/cli/Command.h"
#include "tools/cli/Detection.h"
#include "tools/cli/FeatureCsv.h"
#include "tools/io/Paths.h"
#include "tools/io/StagedFiles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace tv::cli
{

namespace
{
constexpr const char* kName = "analyse";

// Where the CSV named on the command line goes.
juce::File csvTarget (const std::string& path)
{
    return tv::io::argumentPath (juce::String (path));
}

// Writes the CSV next to its final place and moves it there only when it is
// complete, so a failed run never leaves half a file under the asked name.
bool writeCsvFile (const AnalysisResult& analysis, const std::string& path, std::string& error)
{
    const auto target = csvTarget (path);
    if (target.isDirectory())
    {
        error = path + " is a folder";
        return false;
    }
    if (tv::io::isSpecialFile (target))
    {
        error = path + " is not a regular file";
        return false;
    }
    if (! target.getParentDirectory().isDirectory())
    {
        error = "cannot write " + path + ": the folder does not exist";
        return false;
    }

    juce::TemporaryFile temp (target);
    {
        std::ofstream out (temp.getFile().getFullPathName().toStdString(), std::ios::binary);
        if (! out || ! writeFeatureCsv (analysis, out))
        {
            error = "cannot write " + path + ": " + std::strerror (errno);
            return false;
        }
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

void printSummary (std::ostream& out, const AudioInput& input, const AnalysisResult& r)
{
    char line[160];
    auto print = [&] (const char* label, const std::string& value) { out << label << value << "\n"; };
    print ("Input:        ", input.name);
    std::snprintf (line, sizeof (line), "%g Hz", r.sampleRate);
    print ("Sample rate:  ", line);
    print ("Channels:     ", std::to_string (input.reader->numChannels));
    std::snprintf (line, sizeof (line), "%lld samples (%.3f s)", (long long) r.numSamples, (double) r.numSamples / r.sampleRate);
    print ("Length:       ", line);
    print ("Frame size:   ", std::to_string (r.frameSize));
    print ("Hop:          ", std::to_string (r.hop));
    print ("Frames:       ", std::to_string (r.frames.size()));
    std::snprintf (line, sizeof (line), "%.2f dB", (double) r.voiceLevelDb);
    print ("Voice level:  ", line);
    std::snprintf (line, sizeof (line), "%.2f dB", (double) r.noiseFloorDb);
    print ("Noise floor:  ", line);
}
} // namespace

int runAnalyse (const Args& args)
{
    std::string file, csv;
    bool wantCsv = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-h" || a == "--help")
        {
            printUsage (kName, std::cout);
            return exitOk;
        }
        if (a == "--csv")
        {
            if (i + 1 >= args.size())
                return usageError (kName, "--csv needs a file name (or - for standard output)");
            if (const auto problem = tv::io::nameValueProblem (a, "a file name (or - for standard output)", args[i + 1]);
                ! problem.empty())
                return usageError (kName, problem);
            csv = args[++i];
            wantCsv = true;
        }
        else if (a.size() > 1 && a[0] == '-')
            return usageError (kName, "unknown option " + a);
        else if (a.empty())
            return usageError (kName, tv::io::emptyInputNameText);
        else if (file.empty())
            file = a;
        else
            return usageError (kName, "only one input file can be analysed at a time");
    }

    std::string error;
    if (wantCsv && csv != "-")
        error = outputReplacesInput (file, csvTarget (csv));
    AudioInput input;
    if (! error.empty() || ! openAudio (file, input, error))
    {
        std::cerr << "talvero-cli analyse: " << error << "\n";
        return exitFailed;
    }

    const auto result = analyseInput (input, error);
    if (result == nullptr)
    {
        std::cerr << "talvero-cli analyse: " << error << "\n";
        return exitFailed;
    }

    // With the CSV on standard output the summary goes to the error stream.
    const bool csvToStdout = wantCsv && csv == "-";
    printSummary (csvToStdout ? std::cerr : std::cout, input, *result);

    // Without a CSV the summary is the result: one that could not be written
    // (a full disk behind a redirection) is a failure.
    if (! wantCsv && ! std::cout.flush())
    {
        std::cerr << "talvero-cli analyse: writing the summary to standard output failed\n";
        return exitFailed;
    }

    if (csvToStdout)
    {
        if (! writeFeatureCsv (*result, std::cout))
        {
            std::cerr << "talvero-cli analyse: writing the features to standard output failed\n";
            return exitFailed;
        }
    }
    else if (wantCsv)
    {
        if (! writeCsvFile (*result, csv, error))
        {
            std::cerr << "talvero-cli analyse: " << error << "\n";
            return exitFailed;
        }
        std::cout << "Features:     " << csv << " (" << result->frames.size() << " rows of "
                  << FrameFeatures::numFields << " fields)\n";
    }
    return exitOk;
}

} // namespace tv::cli
