/*
 * Opens the take a program works on, either from the demo bytes built into the program or from a
 * named file, both through wav::Reader. A file whose sample rate lies outside the range the
 * Analyzer serves is refused, with the message built by unservedRateText.
 */
#include "tools/io/Take.h"

#include "engine/Analysis.h"
#include "resources/DemoTake.h"

namespace tv::io
{

const char* const demoTakeName = "demo take (embedded)";

std::unique_ptr<wav::Reader> openTake (const juce::File& file, const juce::String& name, juce::String& error,
                                       juce::String& warning)
{
    // The demo take skips the rate check below.
    if (file == juce::File())
        return wav::Reader::open (DemoTake::demo_take_wav, (size_t) DemoTake::demo_take_wavSize, demoTakeName, error,
                                  warning);
    auto reader = wav::Reader::open (file, name, error, warning);
    // Written as a negated range test, so any rate outside lowestServedRate to highestServedRate,
    // on either side, is refused.
    if (reader != nullptr && ! (reader->sampleRate >= Analyzer::lowestServedRate
                                && reader->sampleRate <= Analyzer::highestServedRate))
    {
        error = unservedRateText (name, reader->sampleRate);
        // The take is refused, so a short-file warning from the reader must not be reported
        // alongside the error.
        warning.clear();
        return nullptr;
    }
    return reader;
}

juce::String unservedRateText (const juce::String& name, double sampleRate)
{
    return name + " is sampled at " + juce::String ((int64_t) sampleRate) + " Hz, which cannot be analysed: resample it "
           "to a rate from " + juce::String ((int) Analyzer::lowestServedRate) + " to "
           + juce::String ((int) Analyzer::highestServedRate) + " Hz";
}

} // namespace tv::io
