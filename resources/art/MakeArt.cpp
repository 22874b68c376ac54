// Draws the pictures that the editor embeds: the eight help pages of the
// PRO TOOLS COLOR TIPS (1100 by 691 JPEG) and the settings gear (1024 by 1024
// PNG). The pictures are illustrations of an edit window, not screenshots, so
// they can be remade at any time:
//
//   tv_make_art <resources folder> [<folder for PNG previews>]
//
// writes <folder>/howto/howto_1.jpg .. howto_8.jpg and <folder>/SettingIcon.png.
// Everything is drawn from fixed numbers and a seeded random generator, so the
// same program gives the same pictures.

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
using juce::Colour;
using juce::Graphics;
using juce::Rectangle;

// Pixel size of each help page. Every coordinate below is an absolute pixel in this space.
constexpr int kWidth = 1100;
constexpr int kHeight = 691;

// Palette of the illustrated edit window; the stem colours match the editor's.
const Colour bg (0xFF1B1E23);
const Colour chrome (0xFF25292F);
const Colour toolbar (0xFF2C3138);
const Colour header (0xFF272B31);
const Colour lane (0xFF1E2126);
const Colour grid (0xFF2A2F36);
// Fill for voice clips, and for every clip on a page drawn uncoloured (see colourFor).
const Colour clipGrey (0xFF5D6978);
const Colour ink (0xFFE6E8EC);
const Colour muted (0xFFAAB1BA);
const Colour faint (0xFF6A7280);
// accent fills and outlines active controls and selections; accentBright is used for their text
// and glyphs.
const Colour accent (0xFF7FD0B8);
const Colour accentBright (0xFFA8EAD6);
const Colour essColour (0xFFD28CFF);
const Colour breathColour (0xFF7FB8FF);

// Default sans-serif face at the given height; bold only switches the style flag. mono below does
// the same with the monospaced face.
juce::Font sans (float size, bool bold = false)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), size, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font mono (float size, bool bold = false)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), size, bold ? juce::Font::bold : juce::Font::plain);
}

// The three kinds of sound in the take; voice is grey on every page.
enum class Kind { voice, ess, breath };

struct Event
{
    Kind kind;
    // start is inclusive and end exclusive: Wave and drawClip loop x from start up to, but not
    // including, end.
    int start, end;   // lane pixels
};

// The take shown on every page: phrases of voice with esses and breaths between.
const std::vector<Event> take = {
    { Kind::breath, 12, 50 },  { Kind::voice, 50, 196 },  { Kind::ess, 196, 222 },
    { Kind::voice, 222, 352 }, { Kind::breath, 352, 398 }, { Kind::voice, 398, 488 },
    { Kind::ess, 488, 512 },   { Kind::voice, 512, 640 },  { Kind::ess, 640, 666 },
    { Kind::voice, 666, 760 }, { Kind::breath, 760, 808 }, { Kind::voice, 808, 872 },
};

// Lane geometry, shared by every page.
constexpr int laneX = 206;
// 880 columns. The take's last event ends at 872, so every event indexes inside Wave::amp. laneX +
// laneW = 1086 leaves 14 pixels at the right of the 1100-wide page.
constexpr int laneW = 880;
// Headers span x 12..198, ending 8 pixels before the lane starts at 206.
constexpr int headerX = 12;
constexpr int headerW = 186;

// One amplitude per lane pixel column, the same on every page.
struct Wave
{
    // Indexed by lane pixel column 0..laneW−1. Columns outside every event stay 0; for example,
    // columns 0..11 lie before the first breath.
    std::vector<float> amp;

    // Fills each event's columns with a hump scaled by kind. Random numbers are drawn from a fixed
    // seed in take order, so every run gives the same amplitudes.
    Wave()
    {
        // Changing this seed, the order of take, or the order of nextFloat calls changes the
        // waveform on every page.
        juce::Random rng (7321);
        amp.assign ((size_t) laneW, 0.0f);
        for (const auto& e : take)
        {
            const int len = e.end - e.start;
            for (int x = e.start; x < e.end; ++x)
            {
                // t runs from 0 to 1 across the event, and jmax(1, len − 1) avoids dividing by
                // zero for a one-pixel event. For the first breath, 12..50 (len 38), x = 12 gives
                // t = 0 and x = 49 gives t = 1.
                const float t = (float) (x - e.start) / (float) juce::jmax (1, len - 1);
                // sin(π·t) is 0 at both ends and 1 in the middle, so each clip rises from silence
                // and falls back to it.
                const float hump = std::sin (juce::MathConstants<float>::pi * t);
                float a = 0.0f;
                switch (e.kind)
                {
                    case Kind::voice:
                    {
                        // Syllables: a slow wobble on top of the phrase envelope.
                        const float syll = 0.55f + 0.45f * std::abs (std::sin ((float) x * 0.09f + (float) e.start));
                        // syll ranges over 0.55..1 and is offset by e.start, so each phrase
                        // wobbles at its own phase. The 0.45 exponent flattens the hump so voice
                        // stays loud along most of its length; every factor is at most 1, so
                        // amplitudes stay below 1.
                        a = std::pow (hump, 0.45f) * syll * (0.72f + 0.28f * rng.nextFloat());
                        break;
                    }
                    case Kind::ess:
                        // Ess peaks between 0.30 and 0.52 and breath between 0.10 and 0.20. Their
                        // larger exponents make the humps more pointed than voice.
                        a = std::pow (hump, 0.7f) * (0.30f + 0.22f * rng.nextFloat());
                        break;
                    case Kind::breath:
                        a = std::pow (hump, 1.2f) * (0.10f + 0.10f * rng.nextFloat());
                        break;
                }
                amp[(size_t) x] = a;
            }
        }
    }
};

// Built on first use and shared afterwards, so every page draws the same waveform.
const Wave& wave()
{
    static const Wave w;
    return w;
}

// Voice is always grey. Ess and breath get their own colours only when coloured is true; otherwise
// they are grey too.
Colour colourFor (Kind k, bool coloured)
{
    if (! coloured || k == Kind::voice)
        return clipGrey;
    return k == Kind::ess ? essColour : breathColour;
}

//==============================================================================
// Window furniture

void drawWindow (Graphics& g, const juce::String& title)
{
    // Clears the whole page; every page starts here, directly or through drawScene.
    g.fillAll (bg);

    // Title strip with the three window dots.
    g.setColour (chrome);
    // Title strip rows 0..33 with a separator on row 34; the toolbar starts at 35.
    g.fillRect (0, 0, kWidth, 34);
    const Colour dots[] = { Colour (0xFFE0665F), Colour (0xFFE2B34C), Colour (0xFF62C15A) };
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (dots[i].withAlpha (0.85f));
        // Three 12-pixel dots at x 16, 36 and 56. They are vertically centred in the strip, since
        // 11 + 6 = 17.
        g.fillEllipse (16.0f + (float) i * 20.0f, 11.0f, 12.0f, 12.0f);
    }
    g.setColour (muted);
    g.setFont (sans (13.0f));
    g.drawText (title, 0, 0, kWidth, 34, juce::Justification::centred);
    g.setColour (Colour (0xFF14161A));
    g.drawHorizontalLine (34, 0.0f, (float) kWidth);
}

// The order sets each button's slot in the toolbar, and drawToolbar casts its loop index 0..5 to
// this enum.
enum class Tool { zoomer, trimmer, selector, grabber, scrubber, pencil };

Rectangle<float> toolRect (Tool t)
{
    // Buttons 40 pixels wide at a 46-pixel pitch from x 560: the zoomer sits at 560 and the pencil
    // at 560 + 5·46 = 790, ending at 830, before the counter at 866.
    return { 560.0f + (float) (int) t * 46.0f, 42.0f, 40.0f, 34.0f };
}

void drawToolGlyph (Graphics& g, Tool t, Rectangle<float> r, Colour c)
{
    // Every glyph is drawn relative to the rectangle's centre, so the same glyph fits a toolbar
    // button or a copy inside a hint strip.
    const auto cx = r.getCentreX(), cy = r.getCentreY();
    g.setColour (c);
    juce::Path p;
    // Shared stroke for the line glyphs; the grabber's thumb and the pencil use their own widths.
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    switch (t)
    {
        case Tool::zoomer:
            // Lens circle above and left of centre, with the handle leaving its lower right.
            p.addEllipse (cx - 9.0f, cy - 10.0f, 14.0f, 14.0f);
            p.startNewSubPath (cx + 3.0f, cy + 2.0f);
            p.lineTo (cx + 9.0f, cy + 9.0f);
            g.strokePath (p, stroke);
            break;
        case Tool::trimmer:
            // A bracket on the left and an arrow pointing right.
            p.startNewSubPath (cx - 4.0f, cy - 10.0f);
            p.lineTo (cx - 9.0f, cy - 10.0f);
            p.lineTo (cx - 9.0f, cy + 10.0f);
            p.lineTo (cx - 4.0f, cy + 10.0f);
            p.startNewSubPath (cx - 3.0f, cy);
            p.lineTo (cx + 10.0f, cy);
            p.startNewSubPath (cx + 5.0f, cy - 5.0f);
            p.lineTo (cx + 10.0f, cy);
            p.lineTo (cx + 5.0f, cy + 5.0f);
            g.strokePath (p, stroke);
            break;
        case Tool::selector:
            // An I-beam: top serif, stem and bottom serif.
            p.startNewSubPath (cx - 5.0f, cy - 11.0f);
            p.lineTo (cx + 5.0f, cy - 11.0f);
            p.startNewSubPath (cx, cy - 11.0f);
            p.lineTo (cx, cy + 11.0f);
            p.startNewSubPath (cx - 5.0f, cy + 11.0f);
            p.lineTo (cx + 5.0f, cy + 11.0f);
            g.strokePath (p, stroke);
            break;
        case Tool::grabber:
        {
            // An open hand: four fingers, a thumb and the palm.
            for (int i = 0; i < 4; ++i)
                g.fillRoundedRectangle (cx - 7.5f + (float) i * 4.2f, cy - 11.0f + (i == 0 || i == 3 ? 2.5f : 0.0f), 3.2f, 12.0f, 1.6f);
            // The palm overlaps the lower ends of the fingers, which start up to 11 pixels above
            // centre and are 12 tall.
            g.fillRoundedRectangle (cx - 7.5f, cy - 2.0f, 15.8f, 11.0f, 4.0f);
            juce::Path thumb;
            thumb.startNewSubPath (cx + 7.0f, cy + 1.0f);
            thumb.lineTo (cx + 11.0f, cy - 4.0f);
            g.strokePath (thumb, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            break;
        }
        case Tool::scrubber:
            // A play triangle with two concentric arcs to its right.
            p.addTriangle (cx - 9.0f, cy - 4.0f, cx - 9.0f, cy + 4.0f, cx - 3.0f, cy);
            g.fillPath (p);
            {
                juce::Path arcs;
                // JUCE measures arc angles clockwise from straight up, so 0.7..2.45 radians opens
                // to the right of the triangle's tip.
                arcs.addCentredArc (cx - 3.0f, cy, 6.0f, 6.0f, 0.0f, 0.7f, 2.45f, true);
                arcs.addCentredArc (cx - 3.0f, cy, 11.0f, 11.0f, 0.0f, 0.7f, 2.45f, true);
                g.strokePath (arcs, stroke);
            }
            break;
        case Tool::pencil:
            // Outline of a slanted pencil, starting at its tip at the lower left and closed back
            // to the tip.
            p.startNewSubPath (cx - 8.0f, cy + 9.0f);
            p.lineTo (cx - 6.0f, cy + 3.0f);
            p.lineTo (cx + 5.0f, cy - 8.0f);
            p.lineTo (cx + 9.0f, cy - 4.0f);
            p.lineTo (cx - 2.0f, cy + 7.0f);
            p.closeSubPath();
            g.strokePath (p, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            break;
    }
}

void drawToolButton (Graphics& g, Tool t, Rectangle<float> r, bool active)
{
    // An active button gets a translucent accent fill, a thicker accent outline and a bright
    // glyph; inactive ones stay grey.
    g.setColour (active ? accent.withAlpha (0.22f) : Colour (0xFF23272D));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (active ? accent.withAlpha (0.9f) : Colour (0xFF3A4048));
    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, active ? 1.6f : 1.0f);
    drawToolGlyph (g, t, r, active ? accentBright : muted);
}

void drawToolbar (Graphics& g, Tool active)
{
    g.setColour (toolbar);
    // Band 35..82 with a separator on row 83; the ruler starts at 84.
    g.fillRect (0, 35, kWidth, 48);
    g.setColour (Colour (0xFF15171B));
    g.drawHorizontalLine (83, 0.0f, (float) kWidth);

    // Edit modes on the left, SLIP chosen.
    const char* modes[] = { "SHUFFLE", "SPOT", "SLIP", "GRID" };
    for (int i = 0; i < 4; ++i)
    {
        // Four 68-pixel buttons at a 74-pixel pitch from x 16; the last ends at 16 + 3·74 + 68 =
        // 306.
        const Rectangle<float> r (16.0f + (float) i * 74.0f, 46.0f, 68.0f, 26.0f);
        const bool on = (i == 2);
        g.setColour (on ? Colour (0xFF3B4A57) : Colour (0xFF23272D));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (Colour (0xFF3A4048));
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
        g.setColour (on ? ink : faint);
        g.setFont (mono (11.0f, true));
        g.drawText (modes[i], r, juce::Justification::centred);
    }

    // The loop index is cast to Tool, relying on the enum's six values being 0..5 in order.
    for (int i = 0; i < 6; ++i)
        drawToolButton (g, (Tool) i, toolRect ((Tool) i), (Tool) i == active);

    // Counter on the right.
    const Rectangle<float> counter (866.0f, 44.0f, 218.0f, 30.0f);
    g.setColour (Colour (0xFF15171B));
    g.fillRoundedRectangle (counter, 4.0f);
    g.setColour (accent.withAlpha (0.85f));
    g.setFont (mono (16.0f, true));
    // The time is right-aligned 12 pixels in and the label left-aligned 10 pixels in, both inside
    // the same box.
    g.drawText ("0:12.480", counter.withTrimmedRight (12.0f), juce::Justification::centredRight);
    g.setColour (faint);
    g.setFont (mono (10.0f));
    g.drawText ("MAIN", counter.withTrimmedLeft (10.0f), juce::Justification::centredLeft);
}

void drawRuler (Graphics& g)
{
    g.setColour (Colour (0xFF22262B));
    // Ruler rows 84..109, separated on row 110; the first track row starts at 118.
    g.fillRect (0, 84, kWidth, 26);
    g.setColour (faint);
    g.setFont (mono (10.0f));
    g.drawText ("MIN:SECS", headerX + 8, 84, headerW, 26, juce::Justification::centredLeft);
    // Ticks every 40 pixels from laneX. At i = 22, x = 1086 equals laneX + laneW, so the last tick
    // is still drawn.
    for (int i = 0; i <= 22; ++i)
    {
        const float x = (float) laneX + (float) i * 40.0f;
        if (x > (float) (laneX + laneW))
            break;
        // Every fourth tick is major, longer and labelled: i = 0, 4 … 20 show 0:10, 0:11 … 0:15.
        const bool major = (i % 4 == 0);
        g.setColour (major ? muted.withAlpha (0.8f) : faint.withAlpha (0.7f));
        g.drawVerticalLine ((int) x, major ? 96.0f : 102.0f, 110.0f);
        if (major)
            g.drawText ("0:" + juce::String (10 + i / 4).paddedLeft ('0', 2), (int) x + 4, 86, 60, 14, juce::Justification::centredLeft);
    }
    g.setColour (Colour (0xFF15171B));
    g.drawHorizontalLine (110, 0.0f, (float) kWidth);
}

struct TrackStyle
{
    juce::String name;
    Colour colour;       // colour strip of the header
    bool selected = false;
};

void drawTrack (Graphics& g, Rectangle<int> row, const TrackStyle& t)
{
    // The header is drawn first and the lane after it, so clips drawn later sit above the lane's
    // grid.
    const auto head = Rectangle<int> (headerX, row.getY(), headerW, row.getHeight());
    g.setColour (t.selected ? Colour (0xFF2F3A40) : header);
    g.fillRoundedRectangle (head.toFloat(), 4.0f);
    g.setColour (t.colour);
    // A 5-pixel colour strip on the header's left edge.
    g.fillRoundedRectangle ((float) head.getX(), (float) head.getY(), 5.0f, (float) head.getHeight(), 2.0f);

    g.setColour (t.selected ? accentBright : ink);
    g.setFont (sans (14.0f, true));
    g.drawText (t.name, head.getX() + 16, head.getY() + 8, head.getWidth() - 24, 20, juce::Justification::centredLeft);

    // Record, solo and mute chips.
    const char* chips[] = { "R", "S", "M" };
    for (int i = 0; i < 3; ++i)
    {
        // Three 24-pixel chips at a 28-pixel pitch, 34 pixels below the header's top.
        const Rectangle<float> c ((float) head.getX() + 16.0f + (float) i * 28.0f, (float) head.getY() + 34.0f, 24.0f, 18.0f);
        g.setColour (Colour (0xFF1D2025));
        g.fillRoundedRectangle (c, 3.0f);
        g.setColour (faint);
        g.setFont (mono (10.0f, true));
        g.drawText (chips[i], c, juce::Justification::centred);
    }

    g.setColour (lane);
    g.fillRect (laneX, row.getY(), laneW, row.getHeight());
    // Grid lines share the ruler's 40-pixel spacing and start at laneX, so they line up with the
    // ticks.
    g.setColour (grid);
    for (int i = 0; i <= 22; ++i)
        g.drawVerticalLine (laneX + i * 40, (float) row.getY(), (float) row.getBottom());
    g.setColour (Colour (0xFF15171B));
    // Row separator across the whole page on the row's bottom edge.
    g.drawHorizontalLine (row.getBottom(), 0.0f, (float) kWidth);
}

// A clip from lane pixel a to b inside the row, with its name bar and waveform.
void drawClip (Graphics& g, Rectangle<int> row, int a, int b, Colour c, const juce::String& name,
               float alpha = 1.0f, float gainDb = 0.0f, bool showGain = false)
{
    // a and b are lane pixels, so the clip starts at laneX + a; it is inset 3 pixels at the top
    // and bottom of the row.
    const auto r = Rectangle<float> ((float) (laneX + a), (float) row.getY() + 3.0f, (float) (b - a), (float) row.getHeight() - 6.0f);
    // A dark base and then a translucent tint of the same colour. alpha scales both, so faded
    // clips let the lane show through.
    g.setColour (c.darker (0.9f).withAlpha (0.92f * alpha));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (c.withAlpha (0.30f * alpha));
    g.fillRoundedRectangle (r, 3.0f);

    const auto bar = r.withHeight (15.0f);
    g.setColour (c.withAlpha (0.75f * alpha));
    g.fillRoundedRectangle (bar, 3.0f);
    // The name bar is 15 pixels tall. This plain rectangle over its lower part squares off the
    // bar's rounded bottom corners where it meets the body.
    g.fillRect (bar.withTrimmedTop (8.0f));
    // Only clips wider than 60 pixels are named. Every ess and breath clip in the take is 24 to 48
    // pixels wide, so those stay unnamed; every voice clip is at least 64 wide.
    if (r.getWidth() > 60.0f)
    {
        g.setColour (Colour (0xFF101215).withAlpha (alpha));
        g.setFont (sans (10.0f, true));
        g.drawText (name, bar.reduced (4.0f, 0.0f), juce::Justification::centredLeft, true);
    }

    // Waveform: one vertical stroke per pixel column.
    const auto body = r.withTrimmedTop (16.0f).reduced (0.0f, 3.0f);
    const float mid = body.getCentreY();
    const float half = body.getHeight() * 0.5f;
    // Decibels to a linear factor: −6 dB gives about 0.50 and −9 dB about 0.35. The product is
    // capped at 1 below, so a stroke never leaves the body.
    const float gain = std::pow (10.0f, gainDb / 20.0f);
    g.setColour (c.brighter (0.55f).withAlpha (0.95f * alpha));
    const auto& amp = wave().amp;
    // The first and last columns are skipped so strokes stay inside the clip's rounded border.
    for (int x = a + 1; x < b - 1; ++x)
    {
        const float h = juce::jmin (1.0f, amp[(size_t) x] * gain) * half;
        // Each stroke is at least one pixel tall, so silent columns still show a line at the
        // middle.
        g.fillRect ((float) (laneX + x), mid - h, 1.0f, juce::jmax (1.0f, 2.0f * h));
    }
    g.setColour (c.brighter (0.3f).withAlpha (0.45f * alpha));
    g.drawHorizontalLine ((int) mid, r.getX() + 1.0f, r.getRight() - 1.0f);

    if (showGain)
    {
        // Clip gain line with its handle.
        const float y = body.getY() + body.getHeight() * juce::jlimit (0.08f, 0.92f, 0.35f - gainDb * 0.03f);
        // The line sits at 0.35 − gainDb·0.03 of the body's height, held within 0.08..0.92. That
        // puts 0 dB at 0.35, −6 dB at 0.53 and −9 dB at 0.62, so more cut draws it lower.
        g.setColour (Colour (0xFFFFD36B).withAlpha (0.9f));
        g.drawLine (r.getX() + 2.0f, y, r.getRight() - 2.0f, y, 1.5f);
        g.fillEllipse (r.getCentreX() - 3.5f, y - 3.5f, 7.0f, 7.0f);
    }

    // The outline is drawn last so it lies over the name bar and the waveform.
    g.setColour (Colour (0xFF0C0D10).withAlpha (0.7f * alpha));
    g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.0f);
}

// Zero-padded to two digits: base "Vocal" with index 3 gives "Vocal-03".
juce::String clipName (const juce::String& base, int index)
{
    return base + "-" + juce::String (index).paddedLeft ('0', 2);
}

// Draws the clips of the given kinds from the take into the row.
void drawClipsOf (Graphics& g, Rectangle<int> row, std::initializer_list<Kind> kinds, bool coloured,
                  const juce::String& base, float alpha = 1.0f)
{
    // A single counter across all the given kinds, numbered from 1 in take order.
    int index = 1;
    for (const auto& e : take)
        for (auto k : kinds)
            if (e.kind == k)
                drawClip (g, row, e.start, e.end, colourFor (e.kind, coloured), clipName (base, index++), alpha);
}

//==============================================================================
// Callouts

void drawCursor (Graphics& g, float x, float y)
{
    // Arrow pointer with its tip at (x, y). A translucent black copy offset by (1.5, 2) is filled
    // first as a shadow, then the white body and a black outline.
    juce::Path p;
    p.startNewSubPath (x, y);
    p.lineTo (x, y + 20.0f);
    p.lineTo (x + 5.0f, y + 15.5f);
    p.lineTo (x + 8.5f, y + 23.0f);
    p.lineTo (x + 11.5f, y + 21.5f);
    p.lineTo (x + 8.0f, y + 14.5f);
    p.lineTo (x + 14.0f, y + 14.5f);
    p.closeSubPath();
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillPath (p, juce::AffineTransform::translation (1.5f, 2.0f));
    g.setColour (juce::Colours::white);
    g.fillPath (p);
    g.setColour (juce::Colours::black);
    g.strokePath (p, juce::PathStrokeType (1.2f));
}

void drawKeycap (Graphics& g, Rectangle<float> r, const juce::String& text)
{
    // Shadow 3 pixels below, then a vertical gradient body, an accent border, and centred text at
    // 46 % of the key's height.
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (r.translated (0.0f, 3.0f), 7.0f);
    juce::ColourGradient grad (Colour (0xFF3A4049), 0.0f, r.getY(), Colour (0xFF2A2E35), 0.0f, r.getBottom(), false);
    g.setGradientFill (grad);
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (accent.withAlpha (0.8f));
    g.drawRoundedRectangle (r.reduced (0.75f), 7.0f, 1.5f);
    g.setColour (ink);
    g.setFont (sans (r.getHeight() * 0.46f, true));
    g.drawText (text, r, juce::Justification::centred);
}

void drawArrow (Graphics& g, juce::Point<float> from, juce::Point<float> to, Colour c, float thickness = 2.5f)
{
    juce::Path p;
    // The head is 5 times and its length 4.5 times the line thickness, so thicker arrows get
    // proportionally larger heads.
    p.addArrow ({ from, to }, thickness, thickness * 5.0f, thickness * 4.5f);
    g.setColour (c);
    g.fillPath (p);
}

// The strip along the bottom of every page that names the step's action.
Rectangle<float> hintStrip()
{
    // Rows 598..676 with 16-pixel margins at both sides, just below the last track row, which ends
    // at 582.
    return { 16.0f, 598.0f, (float) kWidth - 32.0f, 78.0f };
}

void drawHintStrip (Graphics& g)
{
    const auto r = hintStrip();
    g.setColour (Colour (0xFF14161A));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (accent.withAlpha (0.25f));
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);
}

void drawHintText (Graphics& g, float x, const juce::String& text, Colour c = ink, float size = 17.0f)
{
    const auto r = hintStrip();
    g.setColour (c);
    g.setFont (sans (size));
    // Text is left-aligned from x to 16 pixels before the strip's right edge and vertically
    // centred in the strip.
    g.drawText (text, Rectangle<float> (x, r.getY(), r.getRight() - x - 16.0f, r.getHeight()), juce::Justification::centredLeft);
}

void drawChip (Graphics& g, Rectangle<float> r, Colour c, const juce::String& text)
{
    g.setColour (c.withAlpha (0.22f));
    // Pill-shaped because the corner radius is half the height. The fill is the text colour at 22
    // % opacity.
    g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
    g.setColour (c);
    g.drawRoundedRectangle (r.reduced (0.75f), r.getHeight() * 0.5f, 1.5f);
    g.setFont (mono (13.0f, true));
    g.drawText (text, r, juce::Justification::centred);
}

//==============================================================================
// Rows of the three-track layout

struct Rows
{
    // Vocal spans 118..286, ess 292..434 and breath 440..582: 6-pixel gaps, with the last row
    // ending 16 above the hint strip.
    Rectangle<int> vocal { 0, 118, kWidth, 168 };
    Rectangle<int> ess { 0, 292, kWidth, 142 };
    Rectangle<int> breath { 0, 440, kWidth, 142 };
};

void drawThreeTracks (Graphics& g, const Rows& rows, bool coloured, bool selectEssTrack = false,
                      bool vocalHasEss = false)
{
    // Header colour strips follow coloured, and selectEssTrack highlights only the ess header.
    drawTrack (g, rows.vocal, { "Vocal", clipGrey, false });
    drawTrack (g, rows.ess, { "Vocal ESS", coloured ? essColour : clipGrey, selectEssTrack });
    drawTrack (g, rows.breath, { "Vocal BREATH", coloured ? breathColour : clipGrey, false });

    // Shows the vocal lane after the ess clips were pasted in. Voice and ess clips keep separate
    // counters so each numbers from 01, and breaths are left out of this lane.
    if (vocalHasEss)
    {
        int v = 1, s = 1;
        for (const auto& e : take)
        {
            if (e.kind == Kind::voice)
                drawClip (g, rows.vocal, e.start, e.end, clipGrey, clipName ("Vocal", v++));
            else if (e.kind == Kind::ess)
                drawClip (g, rows.vocal, e.start, e.end, essColour, clipName ("Vocal ESS", s++));
        }
    }
    else
        drawClipsOf (g, rows.vocal, { Kind::voice }, coloured, "Vocal");

    // The ess and breath tracks show their own clips either way.
    drawClipsOf (g, rows.ess, { Kind::ess }, coloured, "Vocal ESS");
    drawClipsOf (g, rows.breath, { Kind::breath }, coloured, "Vocal BREATH");
}

// Span of all ESS clips in lane pixels.
juce::Range<int> essSpan()
{
    // Starts inverted (a = laneW, b = 0) and widens to the earliest ess start and the latest ess
    // end. For the take that gives 196..666, gaps included.
    int a = laneW, b = 0;
    for (const auto& e : take)
        if (e.kind == Kind::ess)
        {
            a = juce::jmin (a, e.start);
            b = juce::jmax (b, e.end);
        }
    return { a, b };
}

void drawTimeSelection (Graphics& g, Rectangle<int> row, juce::Range<int> span, float alpha = 1.0f)
{
    // The lane-relative span is converted to page pixels. 2-pixel bars mark each end, and a
    // 5-pixel band at y 104 marks the ruler whichever row is selected; alpha scales all three.
    const auto r = Rectangle<float> ((float) (laneX + span.getStart()), (float) row.getY() + 1.0f,
                                     (float) span.getLength(), (float) row.getHeight() - 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f * alpha));
    g.fillRect (r);
    g.setColour (accentBright.withAlpha (0.9f * alpha));
    g.fillRect (r.withWidth (2.0f));
    g.fillRect (r.withX (r.getRight() - 2.0f).withWidth (2.0f));
    // The selection also marks the ruler.
    g.setColour (accent.withAlpha (0.55f * alpha));
    g.fillRect (r.getX(), 104.0f, r.getWidth(), 5.0f);
}

void drawObjectOutlines (Graphics& g, Rectangle<int> row)
{
    for (const auto& e : take)
        if (e.kind == Kind::ess)
        {
            // Each ess clip is outlined 1.5 pixels outside the rectangle drawClip fills for it.
            const auto r = Rectangle<float> ((float) (laneX + e.start), (float) row.getY() + 3.0f,
                                             (float) (e.end - e.start), (float) row.getHeight() - 6.0f);
            g.setColour (juce::Colours::white.withAlpha (0.95f));
            g.drawRoundedRectangle (r.expanded (1.5f), 4.0f, 2.5f);
        }
}

// The edit window with its three tracks, as most pages show it.
Rows drawScene (Graphics& g, Tool tool, bool coloured, bool selectEssTrack = false, bool vocalHasEss = false)
{
    // Draws back to front. The rows are returned so pages can place selections and labels on them.
    drawWindow (g, "Edit: Vocal Session");
    drawToolbar (g, tool);
    drawRuler (g);
    Rows rows;
    drawThreeTracks (g, rows, coloured, selectEssTrack, vocalHasEss);
    return rows;
}

//==============================================================================
// The pages

void page1 (Graphics& g)
{
    // Drawn uncoloured: every clip is still grey on this step.
    const auto rows = drawScene (g, Tool::grabber, false);

    // The split controls of the editor, as they are set for this step.
    drawHintStrip (g);
    const auto strip = hintStrip();
    const float y = strip.getCentreY() - 14.0f;
    g.setColour (faint);
    g.setFont (mono (11.0f, true));
    g.drawText ("TALVERO", Rectangle<float> (36.0f, y, 80.0f, 28.0f), juce::Justification::centredLeft);

    // Three option labels in the hint strip. The first has no box, the other two get accent boxes,
    // and the cursor rests on the last.
    const Rectangle<float> same (120.0f, y, 104.0f, 28.0f), three (232.0f, y, 104.0f, 28.0f), split (346.0f, y, 110.0f, 28.0f);
    g.setColour (faint);
    g.setFont (mono (11.5f, true));
    g.drawText ("SAME TRACK", same, juce::Justification::centred);
    g.setColour (accent.withAlpha (0.16f));
    g.fillRoundedRectangle (three, 5.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (three.reduced (0.75f), 5.0f, 1.5f);
    g.setColour (accentBright);
    g.drawText ("3 TRACKS", three, juce::Justification::centred);
    g.setColour (accent.withAlpha (0.14f));
    g.fillRoundedRectangle (split, 5.0f);
    g.setColour (accent.withAlpha (0.85f));
    g.drawRoundedRectangle (split.reduced (0.75f), 5.0f, 1.5f);
    g.setColour (accentBright);
    g.drawText ("SPLIT", split, juce::Justification::centred);
    drawCursor (g, split.getRight() - 18.0f, split.getCentreY() + 2.0f);

    drawArrow (g, { 476.0f, strip.getCentreY() }, { 520.0f, strip.getCentreY() }, accent, 2.0f);
    drawHintText (g, 534.0f, "voice stays;  each ess and breath gets its own clip", muted, 16.0f);

    // Name the two new tracks.
    g.setColour (essColour.withAlpha (0.9f));
    g.setFont (mono (11.0f, true));
    // Labels sit near the bottom of the ess and breath headers, 26 pixels above each row's bottom
    // edge.
    g.drawText ("<track> ESS", headerX + 16, rows.ess.getBottom() - 26, headerW - 20, 18, juce::Justification::centredLeft);
    g.setColour (breathColour.withAlpha (0.9f));
    g.drawText ("<track> BREATH", headerX + 16, rows.breath.getBottom() - 26, headerW - 20, 18, juce::Justification::centredLeft);
}

void drawPalette (Graphics& g, Rectangle<float> r)
{
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // Drop shadow: the palette rectangle moved 6 pixels down and grown by 4 on every side.
    g.fillRoundedRectangle (r.translated (0.0f, 6.0f).expanded (4.0f), 12.0f);
    g.setColour (Colour (0xFF2B3037));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (Colour (0xFF454C56));
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);

    // Content area 16 pixels in from the sides and 12 from the top and bottom; each removeFromTop
    // below takes the next slice downwards.
    auto area = r.reduced (16.0f, 12.0f);
    g.setColour (ink);
    g.setFont (sans (15.0f, true));
    g.drawText ("Color Palette", area.removeFromTop (24.0f), juce::Justification::centredLeft);

    // Mode switch, set to clips.
    area.removeFromTop (8.0f);
    // A 220-pixel switch split into two 110-pixel halves, with the right half highlighted.
    auto modes = area.removeFromTop (28.0f).withWidth (220.0f);
    const auto tracksR = modes.removeFromLeft (110.0f);
    const auto clipsR = modes;
    g.setColour (Colour (0xFF1E2126));
    g.fillRoundedRectangle (tracksR.getUnion (clipsR), 5.0f);
    g.setColour (accent.withAlpha (0.25f));
    g.fillRoundedRectangle (clipsR.reduced (2.0f), 4.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (clipsR.reduced (2.0f), 4.0f, 1.2f);
    g.setFont (mono (12.0f, true));
    g.setColour (faint);
    g.drawText ("Tracks", tracksR, juce::Justification::centred);
    g.setColour (accentBright);
    g.drawText ("Clips", clipsR, juce::Justification::centred);

    // Swatches: hues across, light to dark down.
    area.removeFromTop (14.0f);
    const int cols = 12, rowsN = 5;
    // Cells are 24 pixels unless 12 of them would not fit. On page 2 the area is 360 − 32 = 328
    // wide, 328/12 ≈ 27.3, so the cells are 24.
    const float cell = juce::jmin (area.getWidth() / (float) cols, 24.0f);
    for (int y = 0; y < rowsN; ++y)
        for (int x = 0; x < cols; ++x)
        {
            // Hue steps by 1/12 across the grid. Brightness falls 0.15 per row, from 0.95 to 0.35,
            // at a fixed saturation of 0.55.
            const float hue = (float) x / (float) cols;
            const float bright = 0.95f - (float) y * 0.15f;
            const auto c = Colour::fromHSV (hue, 0.55f, bright, 1.0f);
            const auto s = Rectangle<float> (area.getX() + (float) x * cell, area.getY() + (float) y * cell, cell, cell).reduced (2.0f);
            g.setColour (c);
            g.fillRoundedRectangle (s, 3.0f);
        }

    // The two chosen colours, ringed.
    const auto ring = [&] (int x, int y, Colour c, const juce::String& label)
    {
        // Repaints the chosen cell in the exact stem colour, so the ringed swatch matches the
        // clips rather than the generated hue. The label is written below the grid.
        const auto s = Rectangle<float> (area.getX() + (float) x * cell, area.getY() + (float) y * cell, cell, cell).reduced (2.0f);
        g.setColour (c);
        g.fillRoundedRectangle (s, 3.0f);
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (s.expanded (2.0f), 4.0f, 2.0f);
        g.setColour (c);
        g.setFont (mono (11.0f, true));
        g.drawText (label, Rectangle<float> (s.getX() - 30.0f, area.getY() + (float) rowsN * cell + 6.0f, s.getWidth() + 60.0f, 16.0f),
                    juce::Justification::centred);
    };
    // Columns 9 and 7 of the second row.
    ring (9, 1, essColour, "ESS");
    ring (7, 1, breathColour, "BREATH");
}

void page2 (Graphics& g)
{
    drawScene (g, Tool::grabber, true);

    const Rectangle<float> palette (690.0f, 150.0f, 360.0f, 252.0f);
    drawPalette (g, palette);
    // Places the cursor inside the ringed ess swatch. x = 690 + 16 + 9·24 + 14 = 936, inside the
    // swatch at 922..946. y adds the 12 inset, 24 title, 8 gap, 28 switch, 14 gap, one 24-pixel
    // row and 14, giving 274, inside 260..284.
    drawCursor (g, palette.getX() + 16.0f + 9.0f * 24.0f + 14.0f, palette.getY() + 12.0f + 24.0f + 8.0f + 28.0f + 14.0f + 24.0f + 14.0f);

    drawHintStrip (g);
    drawHintText (g, 40.0f, "Window  >  Color Palette,  set to Clips", ink);
    drawChip (g, { 520.0f, 622.0f, 210.0f, 30.0f }, essColour, "ESS CLIPS");
    drawChip (g, { 750.0f, 622.0f, 210.0f, 30.0f }, breathColour, "BREATH CLIPS");
}

void page3 (Graphics& g)
{
    // Coloured, with the ess header highlighted. A selection across the whole lane stands for
    // every clip on that track being selected.
    const auto rows = drawScene (g, Tool::grabber, true, true);
    // Every clip of the ESS track selected.
    drawTimeSelection (g, rows.ess, { 0, laneW });

    // The cursor is placed from the grabber's toolbar button, so it follows any change to
    // toolRect.
    const auto grab = toolRect (Tool::grabber);
    drawCursor (g, grab.getCentreX() + 6.0f, grab.getCentreY() + 4.0f);

    drawHintStrip (g);
    drawHintText (g, 40.0f, "Select all clips on the ESS track", ink);
    drawArrow (g, { 360.0f, 637.0f }, { 404.0f, 637.0f }, accent, 2.0f);
    // A copy of the grabber button inside the hint strip, with the same glyph as in the toolbar.
    drawToolButton (g, Tool::grabber, { 420.0f, 620.0f, 40.0f, 34.0f }, true);
    drawHintText (g, 474.0f, "Object Grabber", accentBright);
}

void page4 (Graphics& g)
{
    const auto rows = drawScene (g, Tool::grabber, true, true);
    drawObjectOutlines (g, rows.ess);

    // Double-click ripples on the Object Grabber.
    const auto grab = toolRect (Tool::grabber);
    // Two rings, 25 and 34 pixels in radius; the outer one is fainter, at alpha 0.30 against 0.55.
    for (int i = 0; i < 2; ++i)
    {
        const float rad = 25.0f + (float) i * 9.0f;
        g.setColour (accentBright.withAlpha (0.55f - (float) i * 0.25f));
        g.drawEllipse (grab.getCentreX() - rad, grab.getCentreY() - rad, 2.0f * rad, 2.0f * rad, 2.0f);
    }
    drawCursor (g, grab.getCentreX() + 6.0f, grab.getCentreY() + 4.0f);

    drawHintStrip (g);
    drawToolButton (g, Tool::grabber, { 40.0f, 620.0f, 40.0f, 34.0f }, true);
    drawHintText (g, 94.0f, "double-click:  every ESS clip becomes an object", ink);
    // The key's text is given as UTF-8 bytes, so fromUTF8 turns it into a juce::String.
    drawKeycap (g, { 760.0f, 614.0f, 56.0f, 46.0f }, juce::String::fromUTF8 ("\xe2\x8c\x98"));
    drawKeycap (g, { 824.0f, 614.0f, 46.0f, 46.0f }, "C");
    drawHintText (g, 886.0f, "Copy", accentBright);
}

void page5 (Graphics& g)
{
    const auto rows = drawScene (g, Tool::selector, true, true);
    // The time selection covers only essSpan, lane pixels 196..666, on the ess track.
    drawTimeSelection (g, rows.ess, essSpan());

    const auto sel = toolRect (Tool::selector);
    drawCursor (g, sel.getCentreX() + 6.0f, sel.getCentreY() + 4.0f);

    drawHintStrip (g);
    drawToolButton (g, Tool::selector, { 40.0f, 620.0f, 40.0f, 34.0f }, true);
    drawHintText (g, 94.0f, "Selector tool:  the selection stays where it is", ink);
}

void page6 (Graphics& g)
{
    const auto rows = drawScene (g, Tool::selector, true);

    // The selection left the ESS track and now lies on the vocal track.
    const auto span = essSpan();
    // The old position stays at 30 % alpha. The arrow runs 34 pixels left of the span, from the
    // ess row's centre up to the vocal row's.
    drawTimeSelection (g, rows.ess, span, 0.3f);
    drawTimeSelection (g, rows.vocal, span);
    const float x = (float) (laneX + span.getStart()) - 34.0f;
    drawArrow (g, { x, (float) rows.ess.getCentreY() }, { x, (float) rows.vocal.getCentreY() }, accentBright, 3.0f);

    drawHintStrip (g);
    drawKeycap (g, { 40.0f, 614.0f, 46.0f, 46.0f }, "P");
    drawHintText (g, 104.0f, "moves the selection up one track, onto the vocal track", ink);
}

void page7 (Graphics& g)
{
    // vocalHasEss draws the ess clips on the vocal track too, showing the result of the paste; the
    // selection stays there at 60 %.
    const auto rows = drawScene (g, Tool::selector, true, false, true);
    drawTimeSelection (g, rows.vocal, essSpan(), 0.6f);

    drawHintStrip (g);
    drawKeycap (g, { 40.0f, 614.0f, 56.0f, 46.0f }, juce::String::fromUTF8 ("\xe2\x8c\x98"));
    drawKeycap (g, { 104.0f, 614.0f, 46.0f, 46.0f }, "V");
    drawHintText (g, 168.0f, "the ESS clips drop into the gaps", ink);
    drawArrow (g, { 470.0f, 637.0f }, { 510.0f, 637.0f }, accent, 2.0f);
    drawChip (g, { 526.0f, 622.0f, 300.0f, 30.0f }, breathColour, "THEN THE SAME FOR BREATH");
}

void page8 (Graphics& g)
{
    // Draws the window parts itself instead of calling drawScene, so a single tall row (118..582)
    // replaces the three tracks.
    drawWindow (g, "Edit: Vocal Session");
    drawToolbar (g, Tool::grabber);
    drawRuler (g);

    const Rectangle<int> row (0, 118, kWidth, 464);
    drawTrack (g, row, { "Vocal", clipGrey, false });
    // Each kind is numbered separately. Every clip shows its gain line; ess at −6 dB and breath at
    // −9 dB lower both their waveform and their line.
    int v = 1, s = 1, b = 1;
    for (const auto& e : take)
    {
        switch (e.kind)
        {
            case Kind::voice:  drawClip (g, row, e.start, e.end, clipGrey, clipName ("Vocal", v++), 1.0f, 0.0f, true); break;
            case Kind::ess:    drawClip (g, row, e.start, e.end, essColour, clipName ("ESS", s++), 1.0f, -6.0f, true); break;
            case Kind::breath: drawClip (g, row, e.start, e.end, breathColour, clipName ("BREATH", b++), 1.0f, -9.0f, true); break;
        }
    }

    drawHintStrip (g);
    drawChip (g, { 40.0f, 622.0f, 150.0f, 30.0f }, muted, "VOICE");
    drawChip (g, { 206.0f, 622.0f, 150.0f, 30.0f }, essColour, "ESS");
    drawChip (g, { 372.0f, 622.0f, 150.0f, 30.0f }, breathColour, "BREATH");
    // A small copy of the gain line and handle in the colour drawClip uses for them.
    g.setColour (Colour (0xFFFFD36B));
    g.drawLine (560.0f, 637.0f, 610.0f, 637.0f, 1.5f);
    g.fillEllipse (581.5f, 633.5f, 7.0f, 7.0f);
    drawHintText (g, 624.0f, "clip gain, set by hand", ink);
}

//==============================================================================
// Settings gear

juce::Image makeGear()
{
    constexpr int size = 1024;
    // 1024-square ARGB image, cleared to transparent by the last argument.
    juce::Image img (juce::Image::ARGB, size, size, true);
    Graphics g (img);

    const float c = size * 0.5f;
    const int teeth = 8;
    // Radii from the centre at 512: the tips at 470 leave a 42-pixel margin, and the hole has
    // radius 150.
    const float outer = 470.0f, root = 370.0f, hole = 150.0f;
    // Both half-angles are fractions of π/8 (22.5°), half the 45° pitch of 8 teeth. That gives
    // about 9.45° at the tip and 13.95° at the root, so each tooth narrows outwards.
    const float toothHalf = juce::MathConstants<float>::pi / (float) teeth * 0.42f;   // at the tip
    const float rootHalf = juce::MathConstants<float>::pi / (float) teeth * 0.62f;    // at the root

    juce::Path outline;
    for (int i = 0; i < teeth; ++i)
    {
        // Tooth i is centred at i·45°, starting straight up because of the −π/2 offset.
        const float a = juce::MathConstants<float>::twoPi * (float) i / (float) teeth - juce::MathConstants<float>::halfPi;
        const auto at = [&] (float r, float ang) { return juce::Point<float> (c + r * std::cos (ang), c + r * std::sin (ang)); };
        const auto p0 = at (root, a - rootHalf);
        const auto p1 = at (outer, a - toothHalf);
        const auto p2 = at (outer, a + toothHalf);
        const auto p3 = at (root, a + rootHalf);
        // The first root corner starts the path and each later one joins it, so the outline is one
        // continuous loop.
        if (i == 0)
            outline.startNewSubPath (p0);
        else
            outline.lineTo (p0);
        outline.lineTo (p1);
        outline.lineTo (p2);
        outline.lineTo (p3);
        // Arc along the root to the next tooth.
        const float next = a + juce::MathConstants<float>::twoPi / (float) teeth;
        for (int k = 1; k <= 8; ++k)
        {
            // Eight straight steps along the root circle, from this tooth's right root corner to
            // the next tooth's left one, approximating the arc between them.
            const float ang = (a + rootHalf) + (next - rootHalf - (a + rootHalf)) * (float) k / 8.0f;
            outline.lineTo (at (root, ang));
        }
    }
    outline.closeSubPath();
    // Rounds the corners by 26 pixels, then adds the hole. With non-zero winding off, the fill
    // uses even-odd, so the hole is cut out.
    auto gear = outline.createPathWithRoundedCorners (26.0f);
    gear.addEllipse (c - hole, c - hole, 2.0f * hole, 2.0f * hole);
    gear.setUsingNonZeroWinding (false);

    // Vertical gradient from the top tooth tip down to the bottom tip.
    juce::ColourGradient grad (Colour (0xFFF2F4F7), 0.0f, c - outer, Colour (0xFFAAB1BA), 0.0f, c + outer, false);
    g.setGradientFill (grad);
    g.fillPath (gear);

    // A thin inner ring gives the hub some depth.
    g.setColour (Colour (0xFF7FD0B8).withAlpha (0.9f));
    // Radius 150 + 40 = 190 with a 22-pixel stroke, so the ring covers 179..201 from the centre,
    // on the body between the hole (150) and the root (370).
    g.drawEllipse (c - hole - 40.0f, c - hole - 40.0f, 2.0f * (hole + 40.0f), 2.0f * (hole + 40.0f), 22.0f);
    return img;
}

bool writeImage (const juce::Image& img, const juce::File& file, juce::ImageFileFormat& format)
{
    // Creates the folder and deletes any old file first, since JUCE's FileOutputStream writes
    // after the existing contents of a file.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    // Reports on stderr and returns false when the file cannot be opened or the encoder fails;
    // callers keep writing the other files.
    if (! out.openedOk() || ! format.writeImageToStream (img, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // A missing resources folder gives the usage message and exit code 2. A failed write later
    // gives 1, and success gives 0.
    if (argc < 2)
    {
        std::cerr << "usage: tv_make_art <resources folder> [<preview folder>]\n";
        return 2;
    }
    // JUCE's GUI subsystem stays initialised for the whole of main, before any image or font is
    // used.
    juce::ScopedJuceInitialiser_GUI gui;
    // Relative paths resolve against the current working directory; getChildFile also accepts an
    // absolute path.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    // Optional second argument: a folder for PNG previews of the pages.
    const juce::File previews = argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]))
                                         : juce::File();

    // The order decides the file numbers: pages[0] is written as howto_1.jpg.
    const std::array<std::function<void (Graphics&)>, 8> pages = { page1, page2, page3, page4, page5, page6, page7, page8 };
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    bool ok = true;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        // RGB without alpha, since the pages are saved as JPEG; the image is cleared before the
        // page draws.
        juce::Image img (juce::Image::RGB, kWidth, kHeight, true);
        {
            // The Graphics lives in its own block so it is gone before the image is encoded.
            Graphics g (img);
            pages[i] (g);
        }
        const auto file = folder.getChildFile ("howto/howto_" + juce::String ((int) i + 1) + ".jpg");
        // writeImage is called before ok is tested, so a failure never stops the remaining files
        // from being written.
        ok = writeImage (img, file, jpeg) && ok;
        if (previews != juce::File())
        {
            // What the editor will show: the JPEG decoded again, as PNG.
            juce::PNGImageFormat png;
            // Reloads the JPEG from disk, so the preview shows the compression the editor will
            // see.
            ok = writeImage (juce::ImageFileFormat::loadFrom (file), previews.getChildFile (file.getFileNameWithoutExtension() + ".png"), png) && ok;
        }
    }

    juce::PNGImageFormat png;
    // The gear is written as PNG to keep its transparent background.
    ok = writeImage (makeGear(), folder.getChildFile ("SettingIcon.png"), png) && ok;
    return ok ? 0 : 1;
}
