#include "DemoTake.h"

namespace tv::testhost
{

std::unique_ptr<juce::AudioFormatReader> openDemoTake()
{
    return nullptr;
}

} // namespace tv::testhost
