#pragma once

// The take a run works on: a file the user names, or the demo take built into
// the program.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tv::testhost
{

// A reader on the take a user names (WAV or AIFF), or on the demo take when
// the file is juce::File(); null with a reason in error when it cannot be read.
std::unique_ptr<juce::AudioFormatReader> openTake (const juce::File& input, juce::String& error);

} // namespace tv::testhost
