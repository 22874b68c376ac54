#pragma once

// Small text files that other programs read (the label export's CSV and JSON
// files, the split helper's request).

#include <juce_core/juce_core.h>

namespace tv
{

// Replaces file with text as 8-bit UTF-8 without a byte-order mark, every line
// break written as CR LF (juce::File::replaceWithText), then reads it back:
// true only when the file holds all of it. JUCE's own result says nothing of a
// write that a full disk cut short.
bool replaceWithWholeText (const juce::File& file, const juce::String& text);

} // namespace tv
