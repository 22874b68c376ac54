#pragma once

// Files and folders named on the command line or made from a take's name.
//
// juce::File::getChildFile reads a name that begins with "~" as a path of its
// own: "~/x" and "~user/x" lead to home folders, and any other ("~take.wav",
// "~out") is kept as a relative path that leads nowhere (its parent is itself,
// and the files made beside it are not where the user asked for them).

#include <juce_core/juce_core.h>

#include <string>

namespace tv::io
{

// What a command-line argument names: an absolute path as it is ("~/x" and
// "~user/x" as home folders, as before), anything else from the working
// folder, a name beginning with "~" that leads to no home folder included.
juce::File argumentPath (const juce::String& argument);

// The file or folder called name inside folder, whatever name begins with.
juce::File childNamed (const juce::File& folder, const juce::String& name);

// Why value, given to option on a command line, cannot be the name the option
// needs ("a folder", "the name of the WAV file to write"): it is empty, as an
// unset variable in "$out" gives, or an option itself, as a forgotten value
// gives ("-o --quiet" would make a folder called "--quiet"). Empty when it can
// be; "-" alone is a name.
std::string nameValueProblem (const std::string& option, const std::string& needs, const std::string& value);

// Why an empty input name (an unset variable in "$take") is refused: without a
// name the programs read the demo take, which the user did not ask for.
extern const char* const emptyInputNameText;

// Names reach the programs as bytes and are read as UTF-8; juce::String
// cannot hold bytes that are not, so a name such as "t\xe9.wav" (Latin-1)
// would be read as another name. The first of argv[1] to argv[argc - 1] that
// is not UTF-8, or null.
const char* firstArgumentNotUtf8 (int argc, const char* const* argv);

// Why such an argument is refused, the bytes that are not UTF-8 shown as \xNN.
std::string notUtf8Text (const char* argument);

} // namespace tv::io
