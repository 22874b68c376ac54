#include "DemoTake.h"

#include "resources/DemoTake.h"

namespace tv::testhost
{

std::unique_ptr<juce::AudioFormatReader> openDemoTake()
{
    auto stream = std::make_unique<juce::MemoryInputStream> (DemoTake::demo_take_wav, (size_t) DemoTake::demo_take_wavSize, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), true));
    if (reader != nullptr)
        stream.release();   // the reader owns it now
    return reader;
}

std::unique_ptr<juce::AudioFormatReader> openTake (const juce::File& input, juce::String& error)
{
    if (input == juce::File())
    {
        auto demo = openDemoTake();
        if (demo == nullptr)
            error = "No input file given and no demo take is built in.";
        return demo;
    }
    if (! input.existsAsFile())
    {
        error = "Cannot find " + input.getFullPathName();
        return nullptr;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        error = "Cannot read " + input.getFullPathName() + ": not a WAV or AIFF file.";
    return reader;
}

} // namespace tv::testhost
