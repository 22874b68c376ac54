/*
 * A paged help card: pages come from the embedded tips text, or the built-in pages when that text
 * yields none, and the card is moved by buttons or arrow keys, drawn entirely in paint and
 * animated in and out. show is the single place that sets the current page, and with it the
 * counter, the accessible title and description, and which buttons are enabled. paint reads the
 * current page and looks up its picture by name on every paint. The constructor loads the pages
 * before calling show(0), so the counter starts from the real page count.
 */
#include "editor/TipsOverlay.h"

#include "editor/Theme.h"
#include "resources/HowToImages.h"

namespace tv
{

TipsOverlay::TipsOverlay()
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    // Tab goes round the card's own buttons, never to the editor under it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // Runs before show(0) below, which needs the page count; after it the pages are never empty,
    // since an empty parse falls back to the built-in pages.
    loadPages();

    for (auto* b : { &prevButton, &nextButton, &closeButton })
    {
        b->setClickingTogglesState (false);
        addAndMakeVisible (b);
    }
    // These pass indexes that can run past either end; show clamps them, so PREV on the first page
    // stays on page one.
    prevButton.onClick = [this] { show (current - 1); };
    nextButton.onClick = [this] { show (current + 1); };
    closeButton.onClick = [this] { close(); };

    counter.setFont (Theme::mono (11.0f, false));
    counter.setColour (juce::Label::textColourId, Theme::faint);
    counter.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (counter);

    show (0);
}

TipsOverlay::~TipsOverlay()
{
    // Stops any running open or fade animation from moving this component after it is destroyed.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
}

void TipsOverlay::loadPages()
{
    int size = 0;
    const char* data = HowToImages::getNamedResource ("tips_txt", size);
    // A missing or empty resource becomes an empty text, which parses to no pages and so selects
    // the built-in ones.
    loadPages (data != nullptr && size > 0 ? juce::String::fromUTF8 (data, size) : juce::String());
}

void TipsOverlay::loadPages (const juce::String& text)
{
    pages = parsePages (text);
    if (pages.empty())
        pages = builtInPages();
}

std::vector<TipsOverlay::Page> TipsOverlay::parsePages (const juce::String& text)
{
    // Lines end at "\n", "\r\n" or "\r".
    const auto normalised = text.replace ("\r\n", "\n").replace ("\r", "\n");
    juce::StringArray lines;
    lines.addTokens (normalised, "\n", {});

    std::vector<Page> result;
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty())
            continue;

        if (line.startsWith ("## "))
        {
            Page page;
            page.title = line.substring (3).trim();
            // The picture name comes from the page's 1-based position among the "## " headings, so
            // the third heading gets "howto_3" however many comment or caption lines come between.
            page.image = "howto_" + juce::String ((int) result.size() + 1);
            result.push_back (page);
        }
        else if (line.startsWithChar ('#'))
        {
            continue;   // a comment
        }
        else if (! result.empty())
        {
            auto& caption = result.back().caption;
            // The first caption line is taken as it is and later ones are joined with "\n": lines
            // "a" then "b" give "a\nb".
            caption = caption.isEmpty() ? line : caption + "\n" + line;
        }
    }
    return result;
}

std::vector<TipsOverlay::Page> TipsOverlay::builtInPages()
{
    return {
        { "Split to three tracks first",
          "Choose 3 TRACKS and press SPLIT. The voice stays on the original track; every ess and every breath becomes its own clip on \"<track> ESS\" and \"<track> BREATH\", created right below it.",
          "howto_1" },
        { "Colour the clips",
          "Select all clips on the ESS track, open Window > Color Palette, switch it to Clips and click a colour. Do the same on the BREATH track with another colour.",
          "howto_2" },
        { "Bring them back onto one track",
          "Copy the ESS track's clips, move the selection to the original track and Paste: the clips drop exactly into the gaps SPLIT left. Repeat for the BREATH track.",
          "howto_3" },
        { "One track, colour-coded",
          "Voice, ess and breath now sit on a single track in their own colours. Set each level by hand with clip gain.",
          "howto_4" },
    };
}

void TipsOverlay::show (int pageIndex)
{
    const int count = (int) pages.size();
    // Clamps the index to the pages there are: with four pages, show (7) gives 3 and show (-2)
    // gives 0.
    current = pageIndex < 0 ? 0 : juce::jmin (pageIndex, count - 1);
    counter.setText (juce::String (current + 1) + " / " + juce::String (count), juce::dontSendNotification);
    // The page's title and caption are drawn, not shown in labels: a screen
    // reader reads them from the card's own title and description.
    if (current >= 0 && current < count)
    {
        setTitle (pages[(size_t) current].title);
        setDescription (pages[(size_t) current].caption);
    }
    prevButton.setEnabled (current > 0);
    // NEXT stays enabled only while a later page exists: on page 4 of 4, 3 + 1 < 4 is false.
    nextButton.setEnabled (current + 1 < count);
    repaint();
}

void TipsOverlay::open (juce::Rectangle<int> from, juce::Rectangle<int> to)
{
    target = to;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Cancels any unfinished animation on this card, such as a fade, before it restarts from the
    // `from` rectangle.
    animator.cancelAnimation (this, false);

    setBounds (from);
    setAlpha (0.0f);
    setVisible (true);
    toFront (true);

    // Moves the card itself (no proxy) to the target at full alpha over 450 ms, starting at speed
    // 0.3 and ending at 0.05.
    animator.animateComponent (this, target, 1.0f, 450, false, 0.3, 0.05);
    // Focus can only go to a component that is on screen.
    if (isShowing())
        grabKeyboardFocus();
}

void TipsOverlay::close()
{
    juce::Desktop::getInstance().getAnimator().fadeOut (this, 250);
    if (onClose)
        onClose();
}

juce::Image TipsOverlay::imageFor (const juce::String& imageName)
{
    int size = 0;
    // The page's name plus a suffix: "howto_2" is looked up as "howto_2_jpg", then as
    // "howto_2_png".
    const char* data = HowToImages::getNamedResource ((imageName + "_jpg").toRawUTF8(), size);
    if (data == nullptr)
        data = HowToImages::getNamedResource ((imageName + "_png").toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    // ImageCache keeps the decoded image, so calling this on every paint does not decode the
    // picture each time.
    return juce::ImageCache::getFromMemory (data, size);
}

void TipsOverlay::mouseDown (const juce::MouseEvent&)
{
    // Clicks on the card stop here.
}

void TipsOverlay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Theme::overlay.withAlpha (0.985f));
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (Theme::accent.withAlpha (0.35f));
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                            juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f),
                            10.0f, 1.0f);

    // The opening animation starts small: only the card is drawn then.
    if (getWidth() < 200 || pages.empty())
        return;

    auto area = getLocalBounds().reduced (20);
    // The layout below takes the bottom 26 rows for the button row (as resized places it), 76 rows
    // for up to four caption lines, then 10 and 6 rows of gaps; on a 500x400 card that leaves a
    // picture well 214 rows high.
    const auto& page = pages[(size_t) juce::jlimit (0, (int) pages.size() - 1, current)];

    const auto titleArea = area.removeFromTop (28);
    g.setColour (Theme::ink);
    g.setFont (Theme::sans (18.0f, true));
    g.drawText (page.title, titleArea, juce::Justification::centredLeft, false);

    area.removeFromBottom (26);   // the button row
    const auto captionArea = area.removeFromBottom (76);
    g.setColour (Theme::muted);
    g.setFont (Theme::sans (13.5f, false));
    g.drawFittedText (page.caption, captionArea, juce::Justification::topLeft, 4, 1.0f);

    area.removeFromBottom (10);
    area.removeFromTop (6);
    const auto well = area.toFloat();
    g.setColour (Theme::well);
    g.fillRoundedRectangle (well, 6.0f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (well.reduced (0.5f), 6.0f, 1.0f);

    const auto image = imageFor (page.image);
    if (image.isValid())
    {
        g.setOpacity (1.0f);
        // A small screenshot is drawn at its own size and centred; only a larger one is scaled
        // down to fit.
        g.drawImage (image, area.reduced (8).toFloat(),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        g.setColour (Theme::faint);
        g.setFont (Theme::mono (11.0f, false).withExtraKerningFactor (0.2f));
        // When no picture is embedded, this names the file expected for the page.
        g.drawText ("SCREENSHOT " + juce::String (current + 1) + "  (Resources/howto/" + page.image + ".jpg)",
                    area, juce::Justification::centred, false);
    }
}

bool TipsOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key == juce::KeyPress::rightKey)
    {
        show (current + 1);
        return true;
    }
    if (key == juce::KeyPress::leftKey)
    {
        show (current - 1);
        return true;
    }
    // From the card itself Tab goes to its first button (Shift-Tab to its
    // last); between the buttons JUCE's focus container keeps it on the card.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false))
    {
        // Only buttons that can take focus count: on the first page PREV is disabled, so Tab goes
        // to NEXT.
        std::vector<juce::Component*> buttons;
        for (auto* b : { &prevButton, &nextButton, &closeButton })
            if (b->isShowing() && b->isEnabled())
                buttons.push_back (b);
        if (! buttons.empty())
            (key.getModifiers().isShiftDown() ? buttons.back() : buttons.front())->grabKeyboardFocus();
        // Tab is consumed even when no button qualifies, so focus does not leave the card.
        return true;
    }
    return false;
}

void TipsOverlay::resized()
{
    // Uses the same 20-pixel margin and 26-row bottom row as paint; at a width of 500 the counter
    // gets the 234 pixels left between NEXT and CLOSE.
    auto area = getLocalBounds().reduced (20);
    auto row = area.removeFromBottom (26);
    closeButton.setBounds (row.removeFromRight (80));
    prevButton.setBounds (row.removeFromLeft (70));
    row.removeFromLeft (6);
    nextButton.setBounds (row.removeFromLeft (70));
    counter.setBounds (row);
}

} // namespace tv
