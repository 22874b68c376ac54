#include "tools/io/Take.h"

#include "resources/DemoTake.h"

namespace tv::io
{

const char* const demoTakeName = "demo take (embedded)";

std::unique_ptr<wav::Reader> openTake (const juce::File& file, const juce::String& name, juce::String& error,
                                       juce::String& warning)
{
    if (file == juce::File())
        return wav::Reader::open (DemoTake::demo_take_wav, (size_t) DemoTake::demo_take_wavSize, demoTakeName, error,
                                  warning);
    return wav::Reader::open (file, name, error, warning);
}

} // namespace tv::io
