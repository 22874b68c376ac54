// talvero-cli render [file.wav] --stem voice|ess|breath -o out.wav [detection options]
//
// Analyses and segments a WAV file (the embedded demo take when none is named)
// like the segment subcommand, then writes one stem: the input times the stem's
// gain envelope, every channel, as a 32-bit float WAV file. The three stems of
// one input add up to it.

#include "tools/cli/Command.h"
#include "tools/cli/Detection.h"
#include "tools/io/Paths.h"
#include "tools/io/StagedFiles.h"

#include <iostream>

namespace tv::cli
{

namespace
{
constexpr const char* kName = "render";

// Matches without regard to case against the three label names, so "ESS" and "ess" both pick
// Label::ESS. Any other name leaves stem unchanged and returns false.
bool stemFromName (const std::string& name, Label& stem)
{
    const juce::String n = juce::String (name).toLowerCase();
    for (const Label l : { Label::VOICE, Label::ESS, Label::BREATH })
        if (n == juce::String (labelName (l)).toLowerCase())
        {
            stem = l;
            return true;
        }
    return false;
}

// Failures at run time exit with exitFailed. Argument errors go through usageError and exit with
// exitUsage.
int fail (const std::string& message)
{
    std::cerr << "talvero-cli render: " << message << "\n";
    return exitFailed;
}
} // namespace

int runRender (const Args& args)
{
    std::string file, output, error;
    // VOICE is only a starting value; haveStem records whether --stem was actually given.
    Label stem = Label::VOICE;
    bool haveStem = false;
    DetectionSettings settings;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-h" || a == "--help")
        {
            printUsage (kName, std::cout);
            return exitOk;
        }
        // Detection flags are tried first. readDetectionOption moves i past the value itself, and
        // a bad value stops with a usage error.
        if (readDetectionOption (args, i, settings, error))
        {
            if (! error.empty())
                return usageError (kName, error);
        }
        else if (a == "--stem")
        {
            // A missing value and an unknown stem name give the same message.
            if (i + 1 >= args.size() || ! stemFromName (args[i + 1], stem))
                return usageError (kName, "--stem takes voice, ess or breath");
            haveStem = true;
            ++i;
        }
        else if (a == "-o")
        {
            if (i + 1 >= args.size())
                return usageError (kName, "-o needs the name of the WAV file to write");
            if (const auto problem = tv::io::nameValueProblem (a, "the name of the WAV file to write", args[i + 1]);
                ! problem.empty())
                return usageError (kName, problem);
            output = args[++i];
        }
        else if (a.size() > 1 && a[0] == '-')
            return usageError (kName, "unknown option " + a);
        else if (a.empty())
            return usageError (kName, tv::io::emptyInputNameText);
        else if (file.empty())
            file = a;
        else
            return usageError (kName, "only one input file can be rendered at a time");
    }

    // The required flags are checked after the loop, so they may appear in any order.
    if (! haveStem)
        return usageError (kName, "--stem is needed: voice, ess or breath");
    if (output.empty())
        return usageError (kName, "-o is needed: the WAV file to write");

    // The output path is checked before the input is opened or analysed, so a bad target fails
    // without reading any audio.
    const auto target = tv::io::argumentPath (juce::String (output));
    if (target.isDirectory())
        return fail (output + " is a folder");
    if (tv::io::isSpecialFile (target))
        return fail (output + " is not a regular file");
    if (! target.getParentDirectory().isDirectory())
        return fail ("cannot write " + output + ": the folder does not exist");
    // This uses sameFile, so a symbolic link to the input or a second hard link is refused too. A
    // target that does not exist yet passes.
    if (const auto clash = outputReplacesInput (file, target); ! clash.empty())
        return fail (clash);

    AudioInput input;
    if (! openAudio (file, input, error))
        return fail (error);

    // The input is read twice: here for the analysis, and again inside renderStem for the stem.
    const auto analysis = analyseInput (input, error);
    if (analysis == nullptr)
        return fail (error);

    // The detection settings affect only this segmentation; analyseInput does not take them.
    if (! renderStem (input, segmentAnalysis (*analysis, settings, nullptr), stem, target, error))
        return fail (error);

    // Reports the output name as typed, not the resolved path.
    std::cout << "Wrote the " << labelName (stem) << " stem of " << input.name << " to " << output << "\n";
    return exitOk;
}

} // namespace tv::cli
