#include "tools/cli/AudioInput.h"

#include "resources/DemoTake.h"
#include "resources/demo/DemoTakeReader.h"

#include <cmath>
#include <iostream>

namespace tv::cli
{

namespace
{
// The reader takes the stream over only when it recognises the format.
std::unique_ptr<juce::AudioFormatReader> createWavReader (std::unique_ptr<juce::InputStream>& stream)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), false));
    if (reader != nullptr)
        stream.release();
    return reader;
}

bool finishOpening (AudioInput& input, std::unique_ptr<juce::AudioFormatReader> reader, int64_t bytesAvailable,
                    std::string& error)
{
    if (reader == nullptr)
    {
        error = input.name + " is not a WAV file that can be read";
        return false;
    }
    if (reader->numChannels < 1)
    {
        error = input.name + " holds no audio channel";
        return false;
    }
    if (! std::isfinite (reader->sampleRate) || reader->sampleRate < 1.0)
    {
        error = input.name + " has no valid sample rate";
        return false;
    }

    // The length comes from the file's header. A damaged or cut-off file can
    // claim far more than it holds (the reader would pad with zeros): never
    // read more frames than the bytes could contain.
    const int64_t bytesPerFrame = (int64_t) reader->numChannels * std::max (1, (int) reader->bitsPerSample / 8);
    input.length = std::min<int64_t> (reader->lengthInSamples, bytesAvailable / bytesPerFrame);
    if (input.length < reader->lengthInSamples)
        std::cerr << "warning: " << input.name << " claims " << reader->lengthInSamples
                  << " samples but holds at most " << input.length << "; reading those\n";

    input.reader = std::move (reader);
    return true;
}
} // namespace

bool openAudio (const std::string& path, AudioInput& input, std::string& error)
{
    if (path.empty())
    {
        input.name = "demo take (embedded)";
        return finishOpening (input, tv::openDemoTakeReader(), DemoTake::demo_take_wavSize, error);
    }

    input.name = path;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    if (file.isDirectory())
    {
        error = path + " is a folder, not a WAV file";
        return false;
    }
    if (! file.existsAsFile())
    {
        error = "no such file: " + path;
        return false;
    }

    auto fileStream = std::make_unique<juce::FileInputStream> (file);
    if (! fileStream->openedOk())
    {
        error = "cannot read " + path + ": " + fileStream->getStatus().getErrorMessage().toStdString();
        return false;
    }

    const auto size = (int64_t) fileStream->getTotalLength();
    std::unique_ptr<juce::InputStream> stream = std::move (fileStream);
    return finishOpening (input, createWavReader (stream), size, error);
}

bool readBlocks (AudioInput& input, int blockSize, const BlockConsumer& consume, std::string& error)
{
    auto& reader = *input.reader;
    const int channels = (int) reader.numChannels;
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int64_t pos = 0; pos < input.length; pos += blockSize)
    {
        const int count = (int) std::min<int64_t> (blockSize, input.length - pos);
        if (! reader.read (buffer.getArrayOfWritePointers(), channels, pos, count))
        {
            error = "reading " + input.name + " failed at sample " + std::to_string (pos);
            return false;
        }
        consume (buffer.getArrayOfReadPointers(), channels, count);
    }
    return true;
}

} // namespace tv::cli
