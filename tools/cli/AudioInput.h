#pragma once

// Audio that a subcommand reads: a WAV file, or the demo take embedded in the
// program when no file is named.

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <string>

namespace tv::cli
{

struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::string name;          // the path as given, or "demo take (embedded)"
    int64_t length = 0;        // samples per channel that the input really holds
};

// Opens the WAV file at path, or the embedded demo take when path is empty.
// On failure returns false with a message for the user in error.
bool openAudio (const std::string& path, AudioInput& input, std::string& error);

// Hands the whole input to consume in blocks of at most blockSize samples, all
// channels at once. Returns false with a message when reading fails.
using BlockConsumer = std::function<void (const float* const* channels, int numChannels, int numSamples)>;
bool readBlocks (AudioInput& input, int blockSize, const BlockConsumer& consume, std::string& error);

} // namespace tv::cli
