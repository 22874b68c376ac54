#pragma once

// A reader on the demo take built into the program (a synthetic vocal, 10 s at
// 48 kHz, mono, 24-bit), for the programs that run without an input file.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tv
{

// Null only if the embedded bytes cannot be read as a WAV file.
std::unique_ptr<juce::AudioFormatReader> openDemoTakeReader();

} // namespace tv
