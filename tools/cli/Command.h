#pragma once

// Subcommands of talvero-cli. Each lives in a file of its own and is listed
// once in the table in Commands.cpp; main() only dispatches.

#include <ostream>
#include <string>
#include <vector>

namespace tv::cli
{

using Args = std::vector<std::string>;   // the arguments after the subcommand's name

// Exit codes shared by every subcommand.
enum ExitCode : int
{
    exitOk = 0,
    exitFailed = 1,   // the input could not be read or the output not written
    exitUsage = 2,    // wrong arguments
};

struct Command
{
    const char* name;
    const char* arguments;   // what follows the name, for the usage line
    const char* summary;     // for the command list, lines split by "\n"
    int (*run) (const Args& args);
    bool takesDetectionOptions = false;   // --ess-sens, --breath-sens, --ess-extend, --breath-extend
};

// Every subcommand, in the order the help lists them; the first one runs when
// talvero-cli is started without arguments.
const std::vector<Command>& commands();

// The command's summary with every line indented.
void printSummary (const Command& command, const char* indent, std::ostream& out);

// The named subcommand's usage line and summary, and its options.
void printUsage (const char* name, std::ostream& out);

// Prints the problem and the usage to the error stream; returns exitUsage.
int usageError (const char* name, const std::string& problem);

// The subcommands.
int runAnalyse (const Args& args);
int runExport (const Args& args);
int runSegment (const Args& args);
int runRender (const Args& args);

} // namespace tv::cli
