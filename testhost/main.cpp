// talvero-host: drives the TALVERO plug-in the way a DAW does.
//
//   talvero-host split [file.wav] [--ess-sens P] [--breath-sens P]
//                      [--ess-extend MS] [--breath-extend MS] [-o folder] [--quiet] [--timings]
//   talvero-host window [file.wav] [-o folder] [--script file]

#include "SplitJob.h"
#include "WindowHost.h"

#include "engine/Parameters.h"
#include "tools/io/Interruption.h"
#include "tools/io/Paths.h"
#include "tools/io/StandardStreams.h"

#include <iostream>
#include <string>

namespace
{
const char* const usageHead =
    "usage: talvero-host split [file.wav] [options]\n"
    "       talvero-host window [file.wav] [-o folder] [--script file]\n"
    "\n"
    "Splits a vocal take into VOICE, ESS and BREATH stems through the plug-in, as a\n"
    "user does in the DAW: sets the parameters, captures the take with an analysis\n"
    "pass, renders each stem with a render pass, and writes the label export.\n"
    "Without a file it runs on the built-in demo take.\n"
    "\n";

const char* const usageTail =
    "  -o, --output DIR    folder for the stems and the export\n"
    "                      (default talvero-out/<name>); existing stems are replaced\n"
    "                      only when the whole new set is written and checked\n"
    "  --quiet             no progress lines (shown for a take of a minute or longer)\n"
    "  --timings           the time of each phase\n"
    "\n"
    "window: the plug-in's editor in the host's AudioSuite window on the X display\n"
    "(DISPLAY). The file, or the demo take, is the selection: CAPTURE in the editor\n"
    "runs the analysis pass, the host's strip offers ANALYZE, PREVIEW and RENDER\n"
    "(renders go to -o folder, default talvero-out/<name>), and parameter writes are\n"
    "printed. With --script the window is driven by the file's commands.\n";

// The usage with the parameter options' ranges and defaults.
std::string usage()
{
    return usageHead + tv::parameters::optionsHelp() + usageTail;
}
} // namespace

int main (int argc, char** argv)
{
    tv::io::openClosedStandardStreams();
    if (const char* notUtf8 = tv::io::firstArgumentNotUtf8 (argc, argv))
    {
        std::cerr << "talvero-host: " << tv::io::notUtf8Text (notUtf8) << "\n";
        return 2;
    }

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    // Asked for, the usage is the answer; without a command it is an error,
    // and goes where the other errors go.
    if (args.isEmpty())
    {
        std::cerr << usage();
        return 2;
    }
    if (args[0] == "-h" || args[0] == "--help")
    {
        std::cout << usage();
        return 0;
    }
    if (args[0] == "window")
    {
        tv::testhost::WindowOptions options;
        args.remove (0);
        if (args.contains ("-h") || args.contains ("--help"))
        {
            std::cout << usage() << "\n" << tv::testhost::scriptHelp;
            return 0;
        }
        if (const auto error = tv::testhost::parseWindowArguments (args, options); error.isNotEmpty())
        {
            std::cerr << "talvero-host: " << error << "\n\n" << usage();
            return 2;
        }
        return tv::testhost::runWindowHost (options, std::cout);
    }
    if (args[0] != "split")
    {
        std::cerr << "talvero-host: unknown command " << args[0] << "\n\n" << usage();
        return 2;
    }

    tv::testhost::SplitOptions options;
    args.remove (0);
    if (args.contains ("-h") || args.contains ("--help"))
    {
        std::cout << usage();
        return 0;
    }
    if (const auto error = tv::testhost::parseSplitArguments (args, options); error.isNotEmpty())
    {
        std::cerr << "talvero-host: " << error << "\n\n" << usage();
        return 2;
    }

    // Ctrl-C or kill: the job stops after the window in hand, removes what it
    // had not finished, and the program then ends by the signal.
    tv::io::InterruptionGuard guard;
    const auto report = tv::testhost::runSplit (options, std::cerr);
    if (! report.ok)
    {
        std::cerr << "talvero-host: " << report.error << "\n";
        if (tv::io::InterruptionGuard::signalReceived() != 0)
            tv::io::InterruptionGuard::endBySignal();
        return 1;
    }

    for (const auto& stem : report.stems)
        std::cout << "Stem: " << stem.getFullPathName() << "\n";
    std::cout << "Label export: " << report.exportFolder.getFullPathName() << "\n";
    std::cout << "The three stems sum to the input: largest deviation " << juce::String (report.maxSumDeviation, 9) << " of full scale (limit "
              << tv::testhost::sumTolerance << ")\n";
    std::cout << tv::testhost::summaryLine (report) << std::endl;
    if (options.showTimings)
        for (const auto& phase : report.phases)
            std::cerr << "  " << phase.first << " " << juce::String (phase.second, 3) << " s\n";
    // The reader of the summary went away (SIGPIPE), or a signal came while
    // it was printed: the program ends by it, as it would without the guard.
    if (tv::io::InterruptionGuard::signalReceived() != 0)
        tv::io::InterruptionGuard::endBySignal();
    return 0;
}
