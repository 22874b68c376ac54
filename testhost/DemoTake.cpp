/*
 * Opens a take through tv::io::openTake, using the file's full path as its name.
 */
#include "DemoTake.h"

#include "tools/io/Take.h"

namespace tv::testhost
{

std::unique_ptr<tv::wav::Reader> openTake (const juce::File& input, juce::String& error, juce::String& warning)
{
    return tv::io::openTake (input, input.getFullPathName(), error, warning);
}

} // namespace tv::testhost
