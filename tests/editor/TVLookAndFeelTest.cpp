/*
 * Checks the editor's look-and-feel in two ways. The pure rule functions (button style parsing,
 * text colour, background layers, slider, resizer and combo colours) are fed hand-built styles and
 * states and their outputs are compared with theme colours. The drawing methods of
 * tv::TVLookAndFeel are painted into cleared ARGB images and sampled at chosen pixels. Several
 * helpers in the anonymous namespace build styles, list layer names or paint a button, and the
 * tests share them.
 */
#include "GuiTestEnvironment.h"

#include "editor/TVLookAndFeel.h"
#include "editor/Theme.h"

namespace
{
using tv::ButtonState;
using tv::ButtonStyle;

// Builds a ButtonStyle the way a component's properties would hold it: each pair goes into a
// NamedValueSet, where a repeated name keeps only its last value, and ButtonStyle::from reads that
// set.
ButtonStyle style (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::NamedValueSet set;
    for (const auto& [name, value] : properties)
        set.set (name, value);
    return ButtonStyle::from (set);
}

// Boolean flags take their value, while the numeric and icon properties are optional and count as
// present whenever the name is set.
TEST (ButtonStyle, ReadsPresenceAndValues)
{
    const auto plain = style ({});
    EXPECT_FALSE (plain.textOnly || plain.primary || plain.lit);
    EXPECT_FALSE (plain.invite || plain.beacon || plain.pulse || plain.icon);

    // primary is present but false, so the flag must follow the value and not the name's presence.
    const auto set = style ({ { "textOnly", true }, { "primary", false }, { "invite", 0 }, { "beacon", 0.5 },
                              { "pulse", 1.0 }, { "icon", "play" } });
    EXPECT_TRUE (set.textOnly);
    EXPECT_FALSE (set.primary);
    ASSERT_TRUE (set.invite.has_value());   // a present 0 still counts
    EXPECT_FLOAT_EQ (*set.invite, 0.0f);
    EXPECT_FLOAT_EQ (*set.beacon, 0.5f);
    EXPECT_FLOAT_EQ (*set.pulse, 1.0f);
    EXPECT_EQ (*set.icon, "play");
}

TEST (ButtonText, ColourRulesInOrderOfPrecedence)
{
    // The dimmed ink used by plain, enabled, unpressed text.
    const auto inkDim = Theme::ink.withAlpha (0.78f);
    struct Case
    {
        const char* what;
        ButtonStyle style;
        ButtonState state;   // on, hovered, down, enabled
        juce::Colour expected;
    };
    // Each row is named after what it shows; where two properties compete, the name says which one
    // decides the colour. For example, invite at 0 with lit on a disabled button still gives
    // accentBright.
    const Case cases[] = {
        { "plain", style ({}), { false, false, false, true }, inkDim },
        { "plain hovered", style ({}), { false, true, false, true }, Theme::ink },
        { "plain pressed keeps its colour", style ({}), { false, false, true, true }, inkDim },
        { "on", style ({}), { true, false, false, true }, Theme::accent },
        { "on hovered", style ({}), { true, true, false, true }, Theme::accentBright },
        { "primary", style ({ { "primary", true } }), { false, false, false, true }, Theme::accentBright },
        { "primary hovered", style ({ { "primary", true } }), { false, true, false, true }, Theme::accentBright },
        { "primary disabled", style ({ { "primary", true } }), { false, false, false, false }, Theme::faint },
        { "textOnly", style ({ { "textOnly", true } }), { false, false, false, true }, Theme::faint },
        { "textOnly hovered", style ({ { "textOnly", true } }), { false, true, false, true }, Theme::muted },
        { "textOnly on", style ({ { "textOnly", true } }), { true, false, false, true }, Theme::accent },
        { "pulse on", style ({ { "pulse", 0 } }), { true, false, false, true }, juce::Colours::white },
        { "pulse off leaves text", style ({ { "pulse", 1 } }), { false, false, false, true }, inkDim },
        { "pulse off but primary", style ({ { "pulse", 0.3 }, { "primary", true } }), { false, false, false, true }, juce::Colours::white },
        { "beacon on primary", style ({ { "beacon", 0.2 }, { "primary", true } }), { false, true, false, true }, Theme::well },
        { "beacon beats pulse", style ({ { "beacon", 0 }, { "pulse", 1 } }), { true, false, false, true }, Theme::well },
        { "disabled beats beacon", style ({ { "beacon", 1 } }), { false, false, false, false }, Theme::faint },
        { "lit", style ({ { "lit", true } }), { false, false, false, true }, Theme::accentBright },
        { "lit disabled", style ({ { "lit", true } }), { false, false, false, false }, Theme::accent },
        { "invite beats everything", style ({ { "invite", 0 }, { "lit", true } }), { false, false, false, false }, Theme::accentBright },
    };
    // The case name is streamed into the failure message, so a failing row can be identified
    // inside the single test.
    for (const auto& c : cases)
        EXPECT_EQ (tv::buttonTextColour (c.style, c.state), c.expected) << c.what;
}

// Joins layer names with commas, so an empty layer list gives "" and the order of layers is part
// of the comparison.
juce::String layerNames (const std::vector<tv::ButtonLayer>& layers)
{
    juce::StringArray names;
    for (const auto& layer : layers)
        names.add (layer.name);
    return names.joinIntoString (",");
}

TEST (ButtonBackground, LayersPresentByProperty)
{
    struct Case { const char* what; ButtonStyle style; ButtonState state; const char* layers; };
    // The expected string lists both which layers appear and the order in which they are stacked.
    // The pulse row shows that pulse needs the on state, while lit, invite and beacon only need
    // their property.
    const Case cases[] = {
        { "textOnly draws nothing, even pressed", style ({ { "textOnly", true }, { "lit", true } }), { true, true, true, true }, "" },
        { "plain", style ({}), {}, "shadow,body" },
        { "all layers in order", style ({ { "lit", true }, { "invite", 0 }, { "beacon", 0 }, { "pulse", 0 } }), { true, false, false, true }, "shadow,body,lit,invite,beacon,pulse" },
        { "pulse only while on", style ({ { "pulse", 1 } }), { false, false, false, true }, "shadow,body" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (layerNames (tv::buttonBackgroundLayers (c.style, c.state)), juce::String (c.layers)) << c.what;
}

TEST (ButtonBackground, AlphasFollowHoverAndPressWithPressWinning)
{
    struct Case { bool primary; ButtonState state; float shadow; float bodyFill; float bodyOutline; float width; };
    // Columns are primary, state, then expected shadow alpha, body fill alpha, body outline alpha
    // and outline width. A body fill of -1 means the body has no fill at all. Pressed rows use the
    // same values with or without hover.
    const Case cases[] = {
        { true, { false, false, false, true }, 0.2f, 0.12f, 0.6f, 1.5f },
        { true, { false, true, false, true }, 0.26f, 0.18f, 0.85f, 1.5f },
        { true, { false, true, true, true }, 0.34f, 0.22f, 0.85f, 1.5f },
        { true, { false, false, true, true }, 0.34f, 0.22f, 0.85f, 1.5f },
        { false, { false, false, false, true }, 0.2f, -1.0f, 0.24f, 1.0f },
        { false, { false, true, true, true }, 0.34f, -1.0f, 0.42f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto layers = tv::buttonBackgroundLayers (style ({ { "primary", c.primary } }), c.state);
        // Asserting exactly two layers stops the case before layers[0] and layers[1] are
        // dereferenced on a shorter list.
        ASSERT_EQ (layers.size(), 2u);
        EXPECT_EQ (*layers[0].fill, juce::Colours::black.withAlpha (c.shadow));
        // The negative sentinel in bodyFill is turned into the expected presence of the fill, so
        // non-primary bodies must have an empty fill.
        EXPECT_EQ (layers[1].fill.has_value(), c.bodyFill >= 0.0f);
        if (c.bodyFill >= 0.0f)
        {
            EXPECT_EQ (*layers[1].fill, Theme::accent.withAlpha (c.bodyFill));
        }
        EXPECT_EQ (*layers[1].outline, Theme::accent.withAlpha (c.bodyOutline));
        EXPECT_FLOAT_EQ (layers[1].outlineWidth, c.width);
    }
}

TEST (ButtonBackground, AnimatedLayersScaleWithTheirValue)
{
    const ButtonState on { true, false, false, true };
    // With only one animated property set and the button on, that property's layer is the last one
    // drawn, which is why back() picks it.
    auto layer = [&] (const char* property, float v)
    {
        return tv::buttonBackgroundLayers (style ({ { property, v } }), on).back();
    };

    // Beacon runs from accentDeep at 0 to accentBright at 1. Invite and pulse scale the alpha of a
    // fixed colour instead.
    EXPECT_EQ (*layer ("beacon", 0.0f).fill, Theme::accentDeep);
    EXPECT_EQ (*layer ("beacon", 1.0f).fill, Theme::accentBright);
    EXPECT_EQ (*layer ("beacon", 0.0f).outline, Theme::accentBright.withAlpha (0.5f));
    EXPECT_EQ (*layer ("invite", 0.0f).fill, Theme::accent.withAlpha (0.1f));
    EXPECT_EQ (*layer ("invite", 1.0f).outline, Theme::accent.withAlpha (0.95f));
    EXPECT_EQ (*layer ("pulse", 0.0f).fill, juce::Colours::white.withAlpha (0.2f));
    EXPECT_EQ (*layer ("pulse", 1.0f).outline, juce::Colours::white.withAlpha (0.9f));

    // Lit is sampled while hovered and pressed, and not on, to show that its layer alphas stay at
    // 0.24 and 0.7 in that state.
    const auto lit = tv::buttonBackgroundLayers (style ({ { "lit", true } }), { false, true, true, true }).back();
    EXPECT_EQ (*lit.fill, Theme::accent.withAlpha (0.24f));
    EXPECT_EQ (*lit.outline, Theme::accent.withAlpha (0.7f));
}

TEST (LookAndFeelRules, SliderResizerAndComboColours)
{
    // A false first argument gives faint. With it true, the second argument chooses between
    // accentBright and accent.
    EXPECT_EQ (tv::sliderFillColour (false, true), Theme::faint);
    EXPECT_EQ (tv::sliderFillColour (true, true), Theme::accentBright);
    EXPECT_EQ (tv::sliderFillColour (true, false), Theme::accent);

    // The resizer alpha takes three steps: 0.95 for both arguments true, 0.75 for only the first,
    // and 0.45 for neither.
    EXPECT_EQ (tv::cornerResizerColour (true, true), Theme::faint.withAlpha (0.95f));
    EXPECT_EQ (tv::cornerResizerColour (true, false), Theme::faint.withAlpha (0.75f));
    EXPECT_EQ (tv::cornerResizerColour (false, false), Theme::faint.withAlpha (0.45f));

    EXPECT_EQ (tv::comboBoxOutlineColour (true), Theme::accent.withAlpha (0.4f));
    EXPECT_EQ (tv::comboBoxOutlineColour (false), Theme::line);
}

// The filled part of a slider as drawn: a vertical one from the thumb down to
// the bottom, a horizontal one from the left end to the thumb.
TEST (TVLookAndFeel, SliderFillRunsFromTheThumbDownOrFromTheLeft)
{
    tv::TVLookAndFeel lnf;
    // Paints one slider into a cleared image at a given thumb position in pixels. The two trailing
    // 0.0f positions are the min and max positions, which these linear styles do not read.
    const auto draw = [&lnf] (juce::Slider::SliderStyle style, int w, int h, float pos)
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        // The slider is attached only for the draw call and detached before it goes out of scope,
        // so it keeps no reference to lnf.
        slider.setLookAndFeel (&lnf);
        juce::Image img (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (img);
            lnf.drawLinearSlider (g, 0, 0, w, h, pos, 0.0f, 0.0f, style, slider);
        }
        slider.setLookAndFeel (nullptr);
        return img;
    };

    // A 200-pixel track with the thumb at 100: samples 30 or more pixels from the thumb on the
    // centre line x 28 keep clear of the thumb itself.
    const auto vertical = draw (juce::Slider::LinearVertical, 56, 200, 100.0f);
    for (int y : { 130, 160, 195 })
        EXPECT_TRUE (tvtest::coloursNear (vertical.getPixelAt (28, y), Theme::accent)) << "below the thumb, y " << y;
    for (int y : { 5, 40, 70 })
        EXPECT_TRUE (tvtest::coloursNear (vertical.getPixelAt (28, y), Theme::well)) << "above the thumb, y " << y;

    // The same geometry turned sideways, sampled along the middle row y 12 of a 24-pixel-high
    // image.
    const auto horizontal = draw (juce::Slider::LinearHorizontal, 200, 24, 100.0f);
    for (int x : { 5, 40, 70 })
        EXPECT_TRUE (tvtest::coloursNear (horizontal.getPixelAt (x, 12), Theme::accent)) << "left of the thumb, x " << x;
    for (int x : { 130, 160, 195 })
        EXPECT_TRUE (tvtest::coloursNear (horizontal.getPixelAt (x, 12), Theme::well)) << "right of the thumb, x " << x;
}

TEST (TVLookAndFeel, ColourIdsAfterTheScheme)
{
    tv::TVLookAndFeel lf;
    // Raw colour ids are paired with the colour the look-and-feel must return for each; they are
    // compared as given.
    const std::pair<int, juce::Colour> table[] = {
        { 0x1001400, Theme::ink }, { 0x1001700, juce::Colours::transparentBlack },
        { 0x1001500, juce::Colours::transparentBlack }, { 0x1000281, Theme::muted },
        { 0x1000b00, Theme::well }, { 0x1000c00, Theme::line }, { 0x1000a00, Theme::ink },
        { 0x1000e00, Theme::muted }, { 0x1000700, Theme::panel }, { 0x1000600, Theme::ink },
        { 0x1000900, Theme::accent.withAlpha (0.25f) }, { 0x1000800, Theme::ink },
        { 0x1002800, Theme::well }, { 0x1002810, Theme::line }, { 0x1006501, Theme::ink },
        { 0x1006502, Theme::accent }, { 0x1006503, Theme::faint }, { 0x1000200, Theme::well },
        { 0x1000201, Theme::ink }, { 0x1000205, Theme::line }, { 0x1000206, Theme::accent.withAlpha (0.5f) },
        { 0x1000202, Theme::accent.withAlpha (0.3f) }, { 0x1000204, Theme::accent }, { 0x1000400, Theme::faint },
    };
    // The id is printed in hex on failure to match how the table is written.
    for (const auto& [id, colour] : table)
        EXPECT_EQ (lf.findColour (id), colour) << std::hex << id;

    // Besides individual ids, the V4 colour scheme itself must carry the theme's window, highlight
    // and menu-text colours.
    const auto& scheme = lf.getCurrentColourScheme();
    using Ui = juce::LookAndFeel_V4::ColourScheme::UIColour;
    EXPECT_EQ (scheme.getUIColour (Ui::windowBackground), Theme::paper);
    EXPECT_EQ (scheme.getUIColour (Ui::highlightedFill), Theme::accent.withAlpha (0.28f));
    EXPECT_EQ (scheme.getUIColour (Ui::menuText), Theme::ink);
}

TEST (TVLookAndFeel, FontsAreMonospaced)
{
    tv::TVLookAndFeel lf;
    // The label asks for a bold, kerned sans font. The checks below show that only its 10-pixel
    // height survives, in the default monospaced face, not bold and without extra kerning.
    juce::Label caption;
    caption.setFont (Theme::sans (10.0f, true).withExtraKerningFactor (0.22f));
    const auto font = lf.getLabelFont (caption);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (font.getHeight(), 10.0f);
    EXPECT_FALSE (font.isBold());
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);

    juce::TextButton button ("X");
    // For a 40-pixel button height, the button font is 10.5 high, bold, with 0.08 kerning.
    const auto buttonFont = lf.getTextButtonFont (button, 40);
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 10.5f);
    EXPECT_TRUE (buttonFont.isBold());
    EXPECT_FLOAT_EQ (buttonFont.getExtraKerningFactor(), 0.08f);

    juce::ComboBox box;
    const auto comboFont = lf.getComboBoxFont (box);
    EXPECT_EQ (comboFont.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (comboFont.getHeight(), 12.0f);
    EXPECT_FALSE (comboFont.isBold());
}

TEST (TVLookAndFeel, SliderTextBoxAlignsByOrientation)
{
    tv::TVLookAndFeel lf;
    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    juce::Slider horizontal (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    // The caller owns the created labels, so unique_ptr deletes them at the end of the test.
    std::unique_ptr<juce::Label> v (lf.createSliderTextBox (vertical));
    std::unique_ptr<juce::Label> h (lf.createSliderTextBox (horizontal));
    // The vertical slider's box below is centred and the horizontal one's box to the right is
    // right-aligned. Ink text, no outline and a well background are checked on the horizontal one.
    EXPECT_EQ (v->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (h->getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (h->findColour (juce::Label::textColourId), Theme::ink);
    EXPECT_EQ (h->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (h->findColour (juce::TextEditor::backgroundColourId), Theme::well);
}

// Paints a button into an image and returns it.
juce::Image paintButton (juce::TextButton& button, tv::TVLookAndFeel& lf, bool highlighted, bool down)
{
    // The look-and-feel is attached while painting and removed before returning, so the button
    // never refers to lf after this call.
    button.setLookAndFeel (&lf);
    // The bounds match the 60 by 24 image, so the centre (30, 12) is the button's centre in both.
    button.setBounds (0, 0, 60, 24);
    // The image starts fully transparent, so an alpha of 0 afterwards means nothing was painted at
    // that pixel.
    juce::Image image (juce::Image::ARGB, 60, 24, true);
    juce::Graphics g (image);
    lf.drawButtonBackground (g, button, {}, highlighted, down);
    lf.drawButtonText (g, button, highlighted, down);
    button.setLookAndFeel (nullptr);
    return image;
}

TEST (TVLookAndFeel, TextOnlyButtonDrawsNoFrameAndIconReplacesText)
{
    tv::TVLookAndFeel lf;

    juce::TextButton textOnly ("SAME TRACK");
    textOnly.getProperties().set ("textOnly", true);
    // Painted hovered and pressed, the strongest state, and the edge pixels must still be
    // untouched.
    const auto bare = paintButton (textOnly, lf, true, true);
    EXPECT_EQ (bare.getPixelAt (1, 12).getAlpha(), 0);   // no outline at the left edge
    EXPECT_EQ (bare.getPixelAt (30, 1).getAlpha(), 0);   // nor at the top

    juce::TextButton framed ("X");
    // A plain button with the same size gives a reference: its top edge at (30, 0) is painted,
    // unlike the text-only one.
    const auto frame = paintButton (framed, lf, false, false);
    EXPECT_GT (frame.getPixelAt (30, 0).getAlpha(), 0);

    // The icon is drawn centred and the text is not drawn: the left third stays
    // as the frame alone whether or not the button has a long text.
    juce::TextButton play ("PLAYPLAYPLAY");
    play.getProperties().set ("icon", "play");
    const auto icon = paintButton (play, lf, false, false);
    EXPECT_GT (icon.getPixelAt (29, 12).getAlpha(), 200);   // inside the triangle
    // Columns 4 to 19 on the middle row must equal those of the plain "X" button, whose short text
    // lies in the centre, so any of the long text being drawn would show up here.
    for (int x = 4; x < 20; ++x)
        EXPECT_EQ (icon.getPixelAt (x, 12), frame.getPixelAt (x, 12)) << x;
}
// PLAY's icon: a triangle while stopped, a 9-pixel square while playing. The
// pixel up and right of the centre lies inside the square only.
TEST (TVLookAndFeel, PlayShowsATriangleAndStopASquare)
{
    tv::TVLookAndFeel lf;
    juce::TextButton play ("PLAY");
    const juce::Point<int> squareOnly { 33, 8 };   // the centre is (30, 12); the square spans 25.5 to 34.5
    // The same button is reused: each pass sets "icon" again, replacing the previous value before
    // painting.
    for (const auto& [icon, filled] : { std::pair { "play", false }, std::pair { "stop", true } })
    {
        play.getProperties().set ("icon", icon);
        const auto image = paintButton (play, lf, false, false);
        // The centre is filled for both icons, so only the off-centre pixels tell the triangle
        // from the square.
        EXPECT_GT (image.getPixelAt (30, 12).getAlpha(), 200) << icon;
        EXPECT_EQ (image.getPixelAt (squareOnly.x, squareOnly.y).getAlpha() > 200, filled) << icon;
        EXPECT_EQ (image.getPixelAt (33, 15).getAlpha() > 200, filled) << icon;   // the square's lower corner
    }
}

// A button's text is centred in the button.
TEST (TVLookAndFeel, ButtonTextIsCentred)
{
    tv::TVLookAndFeel lf;
    juce::TextButton blank ("");
    juce::TextButton ok ("OK");
    // Painting the same frame with and without text lets the pixel difference isolate the glyphs.
    const auto without = paintButton (blank, lf, false, false);
    const auto with = paintButton (ok, lf, false, false);
    int count = 0;
    double xs = 0, ys = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x)
            if (with.getPixelAt (x, y) != without.getPixelAt (x, y))
            {
                ++count;
                // Adding 0.5 uses pixel centres, so a shape symmetric about the middle averages to
                // exactly 30 and 12 in the 60 by 24 image.
                xs += x + 0.5;
                ys += y + 0.5;
            }
    // Requiring more than 10 changed pixels makes sure text was actually drawn and keeps the
    // averages from dividing by zero.
    ASSERT_GT (count, 10);
    EXPECT_NEAR (xs / count, 30.0, 1.5);
    EXPECT_NEAR (ys / count, 12.0, 1.5);
}

// The thumb: a 12-pixel ink disc on a 14-pixel well disc, faint when the
// slider is disabled, like its filled part.
TEST (TVLookAndFeel, SliderThumbAndItsRimAndTheDisabledLook)
{
    tv::TVLookAndFeel lf;
    for (const bool enabled : { true, false })
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        // The slider has no look-and-feel attached; the draw call on lf reads only its enabled
        // state here.
        slider.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        {
            juce::Graphics g (image);
            // The thumb is at 100 of 200 on a 24-pixel height, which puts its centre at (100, 12).
            lf.drawLinearSlider (g, 0, 0, 200, 24, 100.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
        }
        // The thumb centre is (100, 12); the rim of the well disc runs between 6 and 7 from it.
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (99, 11), enabled ? Theme::ink : Theme::faint)) << enabled;
        // The pixel at (99, 18) has its centre about 6.5 from the thumb centre, inside the rim
        // band. A tolerance of 16 allows for antialiasing there.
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (99, 18), Theme::well, 16)) << enabled;   // antialiased rim
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (99, 5), Theme::well, 16)) << enabled;
        // (50, 12) lies on the filled part left of the thumb, which turns faint together with the
        // thumb when disabled.
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (50, 12), enabled ? Theme::accent : Theme::faint)) << enabled;
    }
}

// The combo box's chevron sits 14 pixels in from the right end, at mid-height;
// the popup menu is the panel colour inside a line-coloured border; the resize
// corner has three diagonal strokes.
TEST (TVLookAndFeel, ComboChevronMenuBackgroundAndResizeCorner)
{
    tv::TVLookAndFeel lf;

    juce::ComboBox box;
    juce::Image combo (juce::Image::ARGB, 120, 24, true);
    {
        juce::Graphics g (combo);
        // Draws an unpressed box across the full 120 by 24 area, with the button rectangle
        // covering the whole box.
        lf.drawComboBox (g, 120, 24, false, 0, 0, 120, 24, box);
    }
    // Only the right half, rows 6 to 17, is scanned. Pixels far from the well colour (distance
    // over 40) are taken as the chevron, and their mean x is compared with 120 - 14 = 106.
    int count = 0;
    double xs = 0;
    for (int y = 6; y < 18; ++y)
        for (int x = 60; x < 118; ++x)
            if (tvtest::colourDistance (combo.getPixelAt (x, y), Theme::well) > 40)
            {
                ++count;
                xs += x + 0.5;
            }
    ASSERT_GT (count, 5);
    EXPECT_NEAR (xs / count, 106.0, 1.0);

    juce::Image menu (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (menu);
        lf.drawPopupMenuBackground (g, 100, 50);
    }
    // The centre is exactly the panel colour, while the left edge and bottom row are the line
    // colour blended over it, which shows the border.
    EXPECT_EQ (menu.getPixelAt (50, 25), Theme::panel);
    EXPECT_TRUE (tvtest::coloursNear (menu.getPixelAt (0, 25), Theme::panel.overlaidWith (Theme::line)));
    EXPECT_TRUE (tvtest::coloursNear (menu.getPixelAt (50, 49), Theme::panel.overlaidWith (Theme::line)));

    // Strokes from (16 - d, 15) to (15, 16 - d) for d = 5, 9, 13: each crosses the
    // pixel (15 - d / 2 - 1, 15 - d / 2) at its middle; the pixels between stay clear.
    juce::Image corner (juce::Image::ARGB, 16, 16, true);
    {
        juce::Graphics g (corner);
        // An idle 16-pixel corner, neither hovered nor dragged, which the rule function gives 0.45
        // alpha.
        lf.drawCornerResizer (g, 16, 16, false, false);
    }
    // Each sampled pixel centre sums to 26, 22 and 18, the x + y of the three strokes for d = 5, 9
    // and 13.
    for (const auto& [x, y] : { std::pair { 12, 13 }, std::pair { 10, 11 }, std::pair { 8, 9 } })
        EXPECT_GT (corner.getPixelAt (x, y).getAlpha(), 60) << x;
    // These centres sum to 24, 20 and 15, which lie between the strokes or beyond the last one, so
    // they must stay nearly transparent.
    for (const auto& [x, y] : { std::pair { 11, 12 }, std::pair { 9, 10 }, std::pair { 7, 7 } })
        EXPECT_LT (corner.getPixelAt (x, y).getAlpha(), 30) << x;
}
} // namespace
