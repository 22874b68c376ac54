#include "DemoTake.h"

#include "resources/demo/DemoTakeReader.h"

namespace tv::testhost
{

std::unique_ptr<juce::AudioFormatReader> openTake (const juce::File& input, juce::String& error)
{
    if (input == juce::File())
    {
        auto demo = tv::openDemoTakeReader();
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
