#include "editor/Theme.h"

#include <cmath>

namespace
{
// The one place that makes fonts: JUCE 7 builds a font from a typeface name,
// a height and style flags.
juce::Font makeFont (const juce::String& typefaceName, float size, bool bold)
{
    return juce::Font (typefaceName, size, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace

juce::Font Theme::sans (float size, bool bold)
{
    return makeFont (juce::Font::getDefaultSansSerifFontName(), size, bold);
}

juce::Font Theme::mono (float size, bool bold)
{
    return makeFont (juce::Font::getDefaultMonospacedFontName(), size, bold);
}

juce::String tv::formatTime (double seconds)
{
    // Far beyond any capture (they are at most an hour long); keeps the
    // millisecond count inside a 64-bit integer for absurd inputs.
    constexpr double maxSeconds = 1.0e12;

    const double t = seconds > 0.0 ? std::min (seconds, maxSeconds) : 0.0;

    // Round to the shown precision first, then split, so that a time just
    // below a whole minute carries into the minutes instead of showing ":60".
    const auto totalMs = static_cast<int64_t> (std::llround (t * 1000.0));
    const int64_t minutes = totalMs / 60000;
    const int64_t restMs = totalMs - minutes * 60000;

    return juce::String (minutes) + ":"
         + juce::String (restMs / 1000).paddedLeft ('0', 2) + "."
         + juce::String (restMs % 1000).paddedLeft ('0', 3);
}
