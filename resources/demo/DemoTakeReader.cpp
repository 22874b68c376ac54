/*
 * Wraps the WAV bytes built into the program in a memory stream and returns a reader that owns
 * that stream.
 */
#include "resources/demo/DemoTakeReader.h"

#include "resources/DemoTake.h"

namespace tv
{

std::unique_ptr<juce::AudioFormatReader> openDemoTakeReader()
{
    // False means the stream reads the embedded bytes in place, without keeping a copy of its own.
    auto stream = std::make_unique<juce::MemoryInputStream> (DemoTake::demo_take_wav, (size_t) DemoTake::demo_take_wavSize, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), true));
    if (reader != nullptr)
        stream.release();   // the reader owns it now
    return reader;
}

} // namespace tv
