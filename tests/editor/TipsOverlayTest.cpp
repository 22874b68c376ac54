/*
 * Exercises tv::TipsOverlay: how its text becomes pages, the four built-in pages used when no page
 * is found, page navigation by keys and buttons, the animated open and escape close, the button
 * row's layout, and the embedded pictures. Pages come from "## " titles, with the caption lines
 * that follow and image names numbered by page order. The two helpers render the overlay into an
 * offscreen image. Its pixels are compared either with the plain card colour or with a reference
 * drawn by hand, so the drawn text itself is checked.
 */
#include "EditorTestSupport.h"

#include "editor/Theme.h"
#include "editor/TipsOverlay.h"
#include "resources/HowToImages.h"
#include "resources/SettingIcon.h"

namespace
{
using tv::TipsOverlay;

TEST (TipsOverlay, EmbeddedTextGivesTheEightPages)
{
    // No load call is made: the embedded text is expected to be parsed on construction.
    TipsOverlay tips;
    const auto& pages = tips.getPages();
    const char* titles[] = { "Split to three tracks", "Colour the clips with the Color Palette",
                             "Select every ESS clip", "Double-click the Object Grabber and copy",
                             "Switch to the Selector tool", "Press P to move up one track", "Paste",
                             "One track, colour-coded" };
    // The assertion stops the test before the loop indexes past a short list.
    ASSERT_EQ (pages.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (pages[i].title, titles[i]);
        // Image names are one-based by position, so page index i uses "howto_(i+1)".
        EXPECT_EQ (pages[i].image, "howto_" + juce::String ((int) i + 1));
        EXPECT_TRUE (pages[i].caption.isNotEmpty());
    }
    // Index 6 is "Paste"; its two caption lines are kept, joined by a newline.
    EXPECT_EQ (juce::StringArray::fromLines (pages[6].caption).size(), 2);   // "Paste" has two lines

    // The counter is one-based, and on the first page only the next button is enabled.
    EXPECT_EQ (tips.counter.getText(), "1 / 8");
    EXPECT_FALSE (tips.prevButton.isEnabled());
    EXPECT_TRUE (tips.nextButton.isEnabled());

    // The embedded text itself: 28 lines, three comments first.
    int size = 0;
    // size is an out parameter filled in by the lookup.
    const char* text = HowToImages::getNamedResource ("tips_txt", size);
    ASSERT_NE (text, nullptr);
    // trimEnd drops the final newline, so fromLines does not count an empty last line in the 28.
    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (text, size).trimEnd());
    EXPECT_EQ (lines.size(), 28);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (lines[i].startsWith ("# ")) << lines[i];
}

TEST (TipsOverlay, ParsingRules)
{
    // A caption line before the first page is dropped, and "##" without a following space is a
    // comment. Titles and captions are trimmed, and blank and "# " lines inside a page are
    // skipped. "\r\n", "\r" and "\n" all end a line.
    const auto pages = TipsOverlay::parsePages (
        "stray caption before any page\r\n"
        "##NoSpace is a comment\r"
        "  ##  First title  \n"
        "\n"
        "   line one   \r\n"
        "# a comment inside a page\n"
        "line two\n"
        "## Second\n"
        "only line");
    ASSERT_EQ (pages.size(), 2u);
    EXPECT_EQ (pages[0].title, "First title");
    EXPECT_EQ (pages[0].caption, "line one\nline two");
    // Images follow the page's position, not its title.
    EXPECT_EQ (pages[0].image, "howto_1");
    EXPECT_EQ (pages[1].title, "Second");
    EXPECT_EQ (pages[1].caption, "only line");
    EXPECT_EQ (pages[1].image, "howto_2");
}

TEST (TipsOverlay, TextWithoutPagesFallsBackToTheBuiltInPages)
{
    TipsOverlay tips;
    // None of these three texts has a "## " page: empty, comments only, and a caption alone.
    for (const auto* text : { "", "# only\n##comments\n#here", "caption without a page" })
    {
        tips.loadPages (juce::String (text));
        // The built-in set has four pages, and its first title differs from the embedded one.
        ASSERT_EQ (tips.getPages().size(), 4u) << text;
        EXPECT_EQ (tips.getPages()[0].title, "Split to three tracks first");
        EXPECT_EQ (tips.getPages()[3].title, "One track, colour-coded");
        EXPECT_EQ (tips.getPages()[3].image, "howto_4");
    }
    EXPECT_TRUE (tips.getPages()[0].caption.contains ("\"<track> ESS\""));
}

TEST (TipsOverlay, ArrowsClampAtBothEndsAndButtonsFollow)
{
    TipsOverlay tips;
    // Left on page 0 is still consumed (true) but does not move.
    EXPECT_TRUE (tips.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (tips.currentPage(), 0);
    // Twelve presses are more than the seven steps to the end, so the page must clamp at index 7.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE (tips.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (tips.currentPage(), 7);
    EXPECT_EQ (tips.counter.getText(), "8 / 8");
    EXPECT_TRUE (tips.prevButton.isEnabled());
    EXPECT_FALSE (tips.nextButton.isEnabled());

    tips.prevButton.triggerClick();
    // triggerClick delivers its click through the message loop, so the queue is pumped before the
    // page is read.
    tvtest::pumpMessages();
    EXPECT_EQ (tips.currentPage(), 6);

    // show clamps an index below zero to the first page.
    tips.show (-3);
    EXPECT_EQ (tips.currentPage(), 0);
    // An unhandled key returns false so that it can reach other components.
    EXPECT_FALSE (tips.keyPressed (juce::KeyPress ('a')));
}

TEST (TipsOverlay, OpenAnimatesFromTheButtonAndEscapeClosesOnce)
{
    juce::Component parent;
    parent.setSize (960, 640);
    TipsOverlay tips;
    // addChildComponent leaves the overlay hidden until open is called.
    parent.addChildComponent (tips);
    int closes = 0;
    tips.onClose = [&] { ++closes; };

    const juce::Rectangle<int> from (722, 10, 182, 24), to (16, 56, 928, 576);
    tips.open (from, to);
    EXPECT_TRUE (tips.isVisible());
    EXPECT_EQ (tips.getBounds(), from);
    EXPECT_EQ (tips.targetBounds(), to);
    EXPECT_EQ (tips.getAlpha(), 0.0f);   // it fades in from nothing

    // The animation ends on the card, fully opaque.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Messages are pumped for up to 5000 ms until the desktop animator is done. The assertion
    // keeps the checks that follow from reading a card caught mid-animation.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! animator.isAnimating (&tips); }, 5000));
    EXPECT_EQ (tips.getBounds(), to);
    EXPECT_EQ (tips.getAlpha(), 1.0f);

    EXPECT_TRUE (tips.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (tips.isVisible());
    EXPECT_EQ (closes, 1);
    // Cancelled here so that no animation carries over into later tests.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
}

TEST (TipsOverlay, ButtonRowLayout)
{
    TipsOverlay tips;
    // On a 928 by 576 card the row sits 20 pixels from the bottom (530 + 26 = 556 = 576 - 20).
    // Close ends 20 pixels from the right (828 + 80 = 908), and next starts 6 pixels after prev
    // (20 + 70 + 6 = 96). The counter fills the gap between them, from 166 to 828.
    tips.setBounds (16, 56, 928, 576);
    EXPECT_EQ (tips.closeButton.getBounds(), juce::Rectangle<int> (828, 530, 80, 26));
    EXPECT_EQ (tips.prevButton.getBounds(), juce::Rectangle<int> (20, 530, 70, 26));
    EXPECT_EQ (tips.nextButton.getBounds(), juce::Rectangle<int> (96, 530, 70, 26));
    EXPECT_EQ (tips.counter.getBounds(), juce::Rectangle<int> (166, 530, 662, 26));
}

TEST (TipsOverlay, EmbeddedPicturesDecode)
{
    for (int i = 1; i <= 8; ++i)
    {
        const auto img = TipsOverlay::imageFor ("howto_" + juce::String (i));
        ASSERT_TRUE (img.isValid()) << i;
        EXPECT_EQ (img.getWidth(), 1100);
        EXPECT_EQ (img.getHeight(), 691);
    }
    EXPECT_FALSE (TipsOverlay::imageFor ("howto_9").isValid());
    EXPECT_FALSE (TipsOverlay::imageFor ("").isValid());

    // size starts at -1 to show that a missed lookup sets it to 0.
    int size = -1;
    EXPECT_EQ (HowToImages::getNamedResource ("no_such_thing", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (HowToImages::getNamedResource (nullptr, size), nullptr);

    const auto gear = juce::ImageCache::getFromMemory (SettingIcon::SettingIcon_png, SettingIcon::SettingIcon_pngSize);
    ASSERT_TRUE (gear.isValid());
    EXPECT_EQ (gear.getWidth(), 1024);
    EXPECT_EQ (gear.getHeight(), 1024);
    EXPECT_TRUE (gear.hasAlphaChannel());
}

// Renders the overlay alone and counts the pixels inside its card that differ
// from the plain card colour.
int markedPixels (TipsOverlay& tips, int w, int h)
{
    // The image starts fully transparent. The pixel at (w / 2, 4) is taken as the plain card
    // colour, and a 12-pixel margin is left out of the count.
    tips.setBounds (0, 0, w, h);
    juce::Image img (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (img);
        tips.paintEntireComponent (g, false);
    }
    const auto plain = img.getPixelAt (w / 2, 4);
    int marked = 0;
    for (int y = 12; y < h - 12; ++y)
        for (int x = 12; x < w - 12; ++x)
            if (img.getPixelAt (x, y) != plain)
                ++marked;
    return marked;
}

// The pixels of band that differ between a rendering and a reference made from
// it by blanking band with the colour found at blankFrom and drawing line there
// in the given face, colour, area and justification: none when the rendering
// shows exactly that line.
int pixelsUnlikeLine (const juce::Image& img, juce::Rectangle<int> band, juce::Point<int> blankFrom,
                      const juce::String& line, const juce::Font& font, juce::Colour colour,
                      juce::Rectangle<int> area, juce::Justification justification)
{
    // The reference is a copy with only band blanked, so any difference must come from the text
    // drawn inside band.
    auto reference = img.createCopy();
    reference.clear (band, img.getPixelAt (blankFrom.x, blankFrom.y));
    {
        juce::Graphics g (reference);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (line, area, justification, false);
    }
    int unlike = 0;
    // Only band is compared, even when area is larger. Channels within 8 count as equal, to allow
    // for antialiasing.
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (! tvtest::coloursNear (img.getPixelAt (x, y), reference.getPixelAt (x, y), 8))
                ++unlike;
    return unlike;
}

TEST (TipsOverlay, NarrowCardDrawsOnlyItsFrameAndMissingPictureShowsPlaceholder)
{
    TipsOverlay tips;
    // The buttons are children: hide them to see the card's own drawing.
    for (auto* c : tips.getChildren())
        c->setVisible (false);
    // At 199 pixels wide nothing inside the margin differs from the plain colour; at 400 wide
    // something does.
    EXPECT_EQ (markedPixels (tips, 199, 300), 0);
    EXPECT_GT (markedPixels (tips, 400, 300), 0);

    // A ninth page has no picture: the placeholder text stands in the well.
    juce::String text;
    // Nine pages, but only eight embedded pictures, so page 9 has none.
    for (int i = 1; i <= 9; ++i)
        text << "## Page " << i << "\ncaption\n";
    tips.loadPages (text);
    // Index 8 is the ninth page, the one without a picture.
    tips.show (8);
    EXPECT_FALSE (TipsOverlay::imageFor (tips.getPages()[8].image).isValid());

    // The placeholder is a line of text across the middle of the well (20, 54,
    // 560, 214 on a 600 by 400 card), as wide as its text in the small mono face.
    tips.setSize (600, 400);
    juce::Image img (juce::Image::ARGB, 600, 400, true);
    {
        juce::Graphics g (img);
        tips.paintEntireComponent (g, false);
    }
    // (40, 70) lies inside the well (20, 54, 560, 214), so it gives the well's colour.
    const auto wellColour = img.getPixelAt (40, 70);
    int left = 600, right = -1;
    // Row 161 is the well's middle (54 + 214 / 2); seven rows either side cover the line of text.
    for (int y = 161 - 7; y <= 161 + 7; ++y)
        for (int x = 30; x < 570; ++x)
            if (! tvtest::coloursNear (img.getPixelAt (x, y), wellColour, 8))
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    const float expectedWidth = Theme::mono (11.0f, false).withExtraKerningFactor (0.2f)
                                    .getStringWidthFloat ("SCREENSHOT 9  (Resources/howto/howto_9.jpg)");
    ASSERT_GE (right, left) << "no placeholder text in the well";
    EXPECT_NEAR ((float) (right - left + 1), expectedWidth, 12.0f);
    // The card is 600 wide, so centred text has its middle near x = 300.
    EXPECT_NEAR ((left + right) / 2.0f, 300.0f, 6.0f);

    // The line names the page shown: page 8's line (of the same width in the
    // mono face) is not what the card drew.
    const auto mono = Theme::mono (11.0f, false).withExtraKerningFactor (0.2f);
    const juce::Rectangle<int> band (24, 150, 552, 23), well (20, 54, 560, 214);
    EXPECT_EQ (pixelsUnlikeLine (img, band, { 40, 70 }, "SCREENSHOT 9  (Resources/howto/howto_9.jpg)", mono, Theme::faint,
                                 well, juce::Justification::centred), 0);
    // Changing one digit must alter more than 10 pixels, which shows the comparison can tell such
    // lines apart.
    EXPECT_GT (pixelsUnlikeLine (img, band, { 40, 70 }, "SCREENSHOT 8  (Resources/howto/howto_9.jpg)", mono, Theme::faint,
                                 well, juce::Justification::centred), 10);

    // The title row shows the page's title.
    const juce::Rectangle<int> titleRow (20, 20, 560, 28);
    const auto titleFace = Theme::sans (18.0f, true);
    // (10, 34) lies left of the title row, on the card's own background.
    EXPECT_EQ (pixelsUnlikeLine (img, titleRow, { 10, 34 }, "Page 9", titleFace, Theme::ink,
                                 titleRow, juce::Justification::centredLeft), 0);
    // Other text drawn in the title face must not match, so the zero above means the title was
    // really drawn.
    EXPECT_GT (pixelsUnlikeLine (img, titleRow, { 10, 34 }, "caption", titleFace, Theme::ink,
                                 titleRow, juce::Justification::centredLeft), 10);
}

} // namespace
