#pragma once

// Audio that a subcommand reads: a WAV file, or the demo take embedded in the
// program when no file is named.

#include "tools/io/WavFile.h"

#include <functional>
#include <memory>
#include <string>

namespace tv::cli
{

struct AudioInput
{
    std::unique_ptr<tv::wav::Reader> reader;
    std::string name;          // the path as given, or "demo take (embedded)"
    int64_t length = 0;        // samples per channel that the input really holds
};

// Opens the WAV file at path, or the embedded demo take when path is empty. Refuses what the
// reader cannot decode, a take sampled outside the rates the analysis serves (tv::io::openTake)
// and a take longer than a session captures (with the session's words). On failure returns false
// with a message for the user in error; a file that holds less than its header claims is read
// for what it holds, with a warning on the error stream.
bool openAudio (const std::string& path, AudioInput& input, std::string& error);

// The file that path names for openAudio (juce::File() for the demo take).
juce::File inputFile (const std::string& path);

// Why target cannot be written when the input is read from inputPath: it is the
// input file itself, which the output would replace. Empty when it is not.
std::string outputReplacesInput (const std::string& inputPath, const juce::File& target);

// Hands the whole input to consume in blocks of at most blockSize samples, all
// channels at once. Returns false with a message when reading fails, when the
// run is interrupted, or when the input holds NaN or infinite samples.
using BlockConsumer = std::function<void (const float* const* channels, int numChannels, int numSamples)>;
bool readBlocks (AudioInput& input, int blockSize, const BlockConsumer& consume, std::string& error);

// The message of an interrupted run.
extern const char* const interruptedText;

} // namespace tv::cli
