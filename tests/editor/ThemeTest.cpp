/*
 * Checks that tv::formatTime turns seconds into minutes:seconds.milliseconds text across edge
 * inputs, and that the Theme palette and font factories give fixed, measurable results. A colour
 * copied from Theme::line during this unit's static initialisation is compared later with the live
 * value. That catches a palette that is still unset when other units' statics read it.
 */
#include "GuiTestEnvironment.h"

#include "editor/Theme.h"

#include <limits>

namespace
{
// Read during this unit's static initialisation: the palette must already be set.
const juce::Colour lineSeenAtStartup = Theme::line;

TEST (FormatTime, Table)
{
    // Negative, NaN and infinite inputs all read as zero. Minutes are taken before the
    // milliseconds round, so 59.9996 gives 0 minutes and then 59.9996 rounds to 60.000, not to
    // 1:00.000.
    struct Case { double seconds; const char* text; };
    const Case cases[] = {
        { 0.0, "0:00.000" },
        { -5.0, "0:00.000" },
        { 61.5, "1:01.500" },
        { 59.9994, "0:59.999" },
        { 59.9996, "0:60.000" },        // minutes taken before the rounding
        { 119.9996, "1:60.000" },
        { 9.9996, "0:10.000" },
        { 0.0004, "0:00.000" },
        { 3600.0, "60:00.000" },
        { 7384.123456, "123:04.123" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00.000" },
        { -std::numeric_limits<double>::infinity(), "0:00.000" },
    };
    // The failure message carries the input, because the table rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ (tv::formatTime (c.seconds), juce::String (c.text)) << "seconds " << c.seconds;
}

TEST (FormatTime, HugeTimesStayReadable)
{
    // Only the tail and the sign of the infinite case are pinned, so the minute digits may be
    // whatever the conversion yields.
    const auto text = tv::formatTime (std::numeric_limits<double>::infinity());
    EXPECT_TRUE (text.endsWith (":40.000")) << text;
    EXPECT_FALSE (text.startsWith ("-"));
}

TEST (Theme, LineIsAccentWithOnlyItsAlphaChanged)
{
    // Line shares accent's colour channels; restoring full alpha must give accent back exactly.
    EXPECT_EQ (Theme::line, Theme::accent.withAlpha (0.16f));
    EXPECT_EQ (Theme::line.withAlpha ((juce::uint8) 0xFF), Theme::accent);
    // This differs from the live value if Theme::line was built after this unit's statics read it.
    EXPECT_EQ (lineSeenAtStartup, Theme::line);
    EXPECT_EQ (Theme::paper.getARGB(), 0xFF262A30u);
    EXPECT_EQ (Theme::accentDeep.getARGB(), 0xFF4EA48Fu);
}

TEST (Theme, PaletteValues)
{
    // Each pair is a colour and its expected ARGB, all at full alpha.
    const std::pair<juce::Colour, juce::uint32> palette[] = {
        { Theme::paper, 0xFF262A30 },   { Theme::paperBright, 0xFF2F343B }, { Theme::panel, 0xFF22252A },
        { Theme::well, 0xFF14161A },    { Theme::overlay, 0xFF090A0E },     { Theme::ink, 0xFFE6E8EC },
        { Theme::muted, 0xFFAAB1BA },   { Theme::faint, 0xFF596170 },       { Theme::accent, 0xFF7FD0B8 },
        { Theme::accentBright, 0xFFA8EAD6 }, { Theme::accentDeep, 0xFF4EA48F },
    };
    // The hex manipulator makes a mismatch print in the same form as the table.
    for (const auto& [colour, argb] : palette)
        EXPECT_EQ (colour.getARGB(), argb) << std::hex << argb;
}

// What the fonts do with text: the monospaced face gives every glyph the same
// advance and the sans face does not, bold sans is drawn wider than plain, and
// the size is the height the text is laid out at.
TEST (Theme, FontsMeasureAsTheirFacesAtTheGivenHeight)
{
    const auto width = [] (const juce::Font& f, const char* text)   { return f.getStringWidthFloat (text); };

    const auto mono = Theme::mono (9.0f, false);
    EXPECT_GT (width (mono, "iiii"), 0.0f);
    // Equal widths for the narrowest and widest glyphs show a monospaced face.
    EXPECT_FLOAT_EQ (width (mono, "iiii"), width (mono, "WWWW"));
    EXPECT_FALSE (mono.isBold());

    const auto sans = Theme::sans (13.0f, false);
    // In the sans face, four W's must be more than twice as wide as four i's.
    EXPECT_GT (width (sans, "WWWW"), 2.0f * width (sans, "iiii"));
    // Bold sans must be at least 3% wider than plain for the same word.
    EXPECT_GT (width (Theme::sans (13.0f, true), "Capture"), 1.03f * width (sans, "Capture"));
    const auto boldMono = Theme::mono (13.0f, true);
    EXPECT_TRUE (boldMono.isBold());
    EXPECT_FLOAT_EQ (width (boldMono, "iiii"), width (boldMono, "WWWW"));

    // Doubling the size doubles the measured width within 2%, for both faces.
    EXPECT_NEAR (width (Theme::sans (26.0f, false), "Capture"), 2.0f * width (sans, "Capture"), 0.02f * width (sans, "Capture"));
    EXPECT_NEAR (width (Theme::mono (18.0f, false), "0:00.000"), 2.0f * width (mono, "0:00.000"), 0.02f * width (mono, "0:00.000"));
}
} // namespace
