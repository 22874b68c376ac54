/*
 * Holds the table of subcommands and prints their help. commands() builds the table once, on its
 * first call. printUsage finds an entry by name and prints its usage line, its indented summary
 * and, for commands that take them, the detection options.
 */
#include "tools/cli/Command.h"

#include "engine/Parameters.h"

#include <cstring>
#include <iostream>

namespace tv::cli
{

const std::vector<Command>& commands()
{
    // The first entry runs when no command is named, so the order matters. Entries that leave out
    // the fifth field get false.
    static const std::vector<Command> table {
        { "analyse", "[file.wav] [--csv out.csv]",
          "analyse a WAV file (the demo take when none is given): summary, and with --csv one row of\n"
          "all 112 frame features per frame (\"--csv -\" writes them to standard output)",
          runAnalyse },
        { "export", "[file.wav] [-o folder]",
          "capture a WAV file (the demo take when none is given) through a session and write its label\n"
          "export: a folder <date-time>_capture with capture.wav, labels.csv, detected.csv,\n"
          "meta.json and split_request.csv, under the given folder or the current one",
          runExport },
        { "segment", "[file.wav] [options]",
          "analyse and segment a WAV file (the demo take when none is given); prints the ESS and\n"
          "BREATH regions as CSV: start_sec,end_sec,label",
          runSegment, true },
        { "render", "[file.wav] --stem voice|ess|breath -o out.wav [options]",
          "write one stem of a WAV file (the demo take when none is given) as a 32-bit float WAV:\n"
          "the input times the stem's gain envelope; the three stems add up to the input",
          runRender, true },
    };
    return table;
}

void printSummary (const Command& command, const char* indent, std::ostream& out)
{
    out << indent;
    // The indent is written again after each newline. Summaries do not end in a newline, so the
    // final "\n" closes the last line: "a\nb" with "  " gives "  a\n  b\n".
    for (const char* c = command.summary; *c != 0; ++c)
        out << *c << (*c == '\n' ? indent : "");
    out << "\n";
}

void printUsage (const char* name, std::ostream& out)
{
    // This is a linear search by strcmp, and an unknown name prints nothing.
    for (const auto& c : commands())
        if (std::strcmp (c.name, name) == 0)
        {
            out << "usage: talvero-cli " << c.name << " " << c.arguments << "\n";
            printSummary (c, "  ", out);
            if (c.takesDetectionOptions)
                out << "options:\n" << tv::parameters::optionsHelp();
        }
}

int usageError (const char* name, const std::string& problem)
{
    std::cerr << "talvero-cli " << name << ": " << problem << "\n";
    printUsage (name, std::cerr);
    return exitUsage;
}

} // namespace tv::cli
