/*
 * Writes a file, then checks the write by reading it back.
 */
#include "TextFile.h"

namespace tv
{

bool replaceWithWholeText (const juce::File& file, const juce::String& text)
{
    constexpr const char* lineEnd = "\r\n";
    juce::MemoryOutputStream expected;
    // Encoded with the same flags and line ending as the file write, so a complete file matches
    // these bytes exactly.
    expected.writeText (text, false, false, lineEnd);
    juce::MemoryBlock written;
    return file.replaceWithText (text, false, false, lineEnd) && file.loadFileAsData (written)
        && written == expected.getMemoryBlock();
}

} // namespace tv
