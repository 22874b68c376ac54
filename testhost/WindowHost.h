#pragma once

// The test host with a window: the whole product as a person tries it here. It
// plays the DAW with an AudioSuite window: the take (a WAV file, or the demo
// take) is the selection, the plug-in's editor sits in a view container of the
// host's X11 window, the host's strip above it offers ANALYZE, PREVIEW and
// RENDER, CAPTURE in the editor runs the analysis pass it asks for, parameter
// writes are echoed and printed, and the window follows the view size the
// plug-in asks for.
//
// A script can drive it as a user would, with synthetic mouse and key input,
// and take pictures of the whole window (see scriptHelp).

#include <juce_core/juce_core.h>

#include <ostream>

namespace tv::testhost
{

struct WindowOptions
{
    juce::File input;          // none: the demo take
    juce::File outputFolder;   // renders; none: talvero-out/<name> in the working folder
    juce::File script;         // none: the user drives it until the window is closed
};

// Reads the arguments that follow "window". Returns an error text, empty when fine.
juce::String parseWindowArguments (const juce::StringArray& args, WindowOptions& options);

// Runs the host until its window is closed or its script quits. The exit code:
// 0, or 1 when the take cannot be read, the display cannot be opened, the
// plug-in cannot be created, or a script step fails.
int runWindowHost (const WindowOptions& options, std::ostream& out);

// The script commands, one a line.
extern const char* const scriptHelp;

} // namespace tv::testhost
