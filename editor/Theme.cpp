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
    // Far beyond any capture (they are at most an hour long); keeps the whole
    // minutes inside a 32-bit integer for absurd inputs.
    constexpr double maxSeconds = 1.0e9;

    const double t = seconds > 0.0 ? std::min (seconds, maxSeconds) : 0.0;

    // Whole minutes first, then the rest rounded to the millisecond: a time a
    // fraction of a millisecond below a whole minute shows 60 seconds, so the
    // minutes on screen never run ahead of the time itself.
    const int minutes = static_cast<int> (t / 60.0);
    const double rest = t - 60.0 * minutes;

    return juce::String (minutes) + ":" + juce::String (rest, 3).paddedLeft ('0', 6);
}
