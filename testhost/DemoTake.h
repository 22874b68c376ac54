#pragma once

// The take a run works on: a file the user names, or the demo take built into
// the program.

#include "tools/io/WavFile.h"

#include <memory>

namespace tv::testhost
{

// A reader on the WAV file a user names, or on the demo take when the file is
// juce::File(); null with a reason in error when it cannot be read. warning is
// set when the file holds less than its header claims (what it holds is read).
std::unique_ptr<tv::wav::Reader> openTake (const juce::File& input, juce::String& error, juce::String& warning);

} // namespace tv::testhost
