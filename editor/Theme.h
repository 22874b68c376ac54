#pragma once

// The editor's fixed visual vocabulary: a dark palette, the two font helpers and
// the one format every shown time uses.

#include <juce_gui_basics/juce_gui_basics.h>

// Palette. Inline variables: every source unit shares one object of each, and a
// unit that includes this header may read them during its own static
// initialisation (an inline variable defined earlier in the unit is initialised
// first). `line` is computed from `accent`, so it must stay below it.
namespace Theme
{
inline const juce::Colour paper        { 0xFF262A30 };  // window background
inline const juce::Colour paperBright  { 0xFF2F343B };  // lighter end of the background gradient
inline const juce::Colour panel        { 0xFF22252A };  // panels, cards, popup menus
inline const juce::Colour well         { 0xFF14161A };  // sunken fields and the waveform area
inline const juce::Colour overlay      { 0xFF090A0E };  // dimming layers
inline const juce::Colour ink          { 0xFFE6E8EC };  // main text, slider thumbs
inline const juce::Colour muted        { 0xFFAAB1BA };  // secondary text and captions
inline const juce::Colour faint        { 0xFF596170 };  // faint and disabled text
inline const juce::Colour accent       { 0xFF7FD0B8 };  // outlines, fills, ticks, caret
inline const juce::Colour accentBright { 0xFFA8EAD6 };  // accent when hovered or emphasised
inline const juce::Colour accentDeep   { 0xFF4EA48F };  // deep end of accent gradients
inline const juce::Colour line = accent.withAlpha (0.16f);  // hairlines and outlines

// The platform's default sans-serif face at the given height.
juce::Font sans (float size, bool bold);

// The platform's default monospaced face at the given height.
juce::Font mono (float size, bool bold);
} // namespace Theme

namespace tv
{
// Whole minutes, ":", then the remaining seconds with three decimals padded to
// six characters ("1:01.500"). Negative (and non-numeric) times show as 0. The whole minutes
// are taken before the rest is rounded to the millisecond, so 59.9996 s reads "0:60.000":
// the minutes never run ahead of the time itself. Minutes are not wrapped into hours.
juce::String formatTime (double seconds);
} // namespace tv
