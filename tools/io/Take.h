#pragma once

// The take a program works on: a WAV file the user names, or the demo take
// built into the program.

#include "tools/io/WavFile.h"

namespace tv::io
{

// The name messages use for the demo take.
extern const char* const demoTakeName;

// Opens file through tv::wav::Reader, or the demo take when file is juce::File().
// name is how messages call the file. Null with a message in error; warning is
// set when the file holds less than its header claims. A take sampled outside
// the rates the analysis serves (tv::Analyzer::lowestServedRate to
// highestServedRate) is refused with unservedRateText.
std::unique_ptr<wav::Reader> openTake (const juce::File& file, const juce::String& name, juce::String& error,
                                       juce::String& warning);

juce::String unservedRateText (const juce::String& name, double sampleRate);

} // namespace tv::io
