/*
 * Builds a modal settings overlay: a translucent layer over the editor with a fixed 640×430 card
 * centred in it, holding two toggles, an output-device selector inside a scrolling viewport, and a
 * close button. The toggles and the close button report only through the callbacks given to the
 * constructor, each checked for emptiness before it is called. cardBounds is the one source of the
 * card's position, shared by paint, resized and mouseDown, so drawing, layout and
 * click-outside-to-close always agree. The viewport shows the selector member without owning it,
 * and the destructor detaches it.
 */
#include "editor/SettingsDrawer.h"

#include "editor/Theme.h"

namespace tv
{

SettingsDrawer::SettingsDrawer (juce::AudioDeviceManager& deviceManager, bool showTips, bool showTooltips,
                                std::function<void (bool)> showTipsCallback,
                                std::function<void (bool)> showTooltipsCallback,
                                std::function<void()> closeCallback)
    : deviceSelector (deviceManager,
                      0, 0,          // no inputs
                      2, 2,          // one stereo output pair
                      false,         // no MIDI input options
                      false,         // no MIDI output selector
                      true,          // channels as stereo pairs
                      false),        // advanced options shown, not behind a button
      onShowTips (std::move (showTipsCallback)),
      onShowTooltips (std::move (showTooltipsCallback)),
      onClose (std::move (closeCallback))
{
    tipsToggle.setButtonText ("Show the PRO TOOLS COLOR TIPS button");
    // dontSendNotification stops the initial state from firing onClick and echoing the stored
    // setting back through the callback.
    tipsToggle.setToggleState (showTips, juce::dontSendNotification);
    tipsToggle.onClick = [this]
    {
        if (onShowTips)
            onShowTips (tipsToggle.getToggleState());
    };
    addAndMakeVisible (tipsToggle);

    tooltipsToggle.setButtonText ("Show tooltips when hovering over controls");
    tooltipsToggle.setToggleState (showTooltips, juce::dontSendNotification);
    tooltipsToggle.onClick = [this]
    {
        if (onShowTooltips)
            onShowTooltips (tooltipsToggle.getToggleState());
    };
    addAndMakeVisible (tooltipsToggle);

    headingLabel.setText ("AUDIO OUTPUT", juce::dontSendNotification);
    headingLabel.setFont (Theme::mono (10.0f, true).withExtraKerningFactor (0.22f));
    headingLabel.setColour (juce::Label::textColourId, Theme::accent);
    addAndMakeVisible (headingLabel);

    noteLabel.setText ("Playback inside TALVERO uses this device, independent of the host.", juce::dontSendNotification);
    noteLabel.setFont (Theme::sans (11.0f, false));
    noteLabel.setColour (juce::Label::textColourId, Theme::muted);
    addAndMakeVisible (noteLabel);

    selectorViewport.setViewedComponent (&deviceSelector, false);
    // Only the vertical bar is shown, so resized fixes the selector's width to the viewport's
    // width minus the bar.
    selectorViewport.setScrollBarsShown (true, false, false, false);
    selectorViewport.setScrollBarThickness (8);
    addAndMakeVisible (selectorViewport);

    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    // Tab goes round the drawer's own controls, never to the editor it covers.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

SettingsDrawer::~SettingsDrawer()
{
    // The viewport shows the selector without owning it.
    selectorViewport.setViewedComponent (nullptr, false);
}

juce::Rectangle<int> SettingsDrawer::cardBounds() const noexcept
{
    // Example: in an 800×600 drawer the card sits at (80, 85). A drawer narrower than 640 gives a
    // negative x, so the card overhangs both sides equally.
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void SettingsDrawer::mouseDown (const juce::MouseEvent& e)
{
    // Only presses on the dimmed layer itself close; the card swallows its own.
    if (e.eventComponent != this)
        return;
    const auto p = e.getPosition();
    const auto card = cardBounds();
    // Half-open test: a press exactly at getRight() or getBottom() counts as outside the card and
    // closes the drawer.
    const bool inCard = p.x >= card.getX() && p.x < card.getRight() && p.y >= card.getY() && p.y < card.getBottom();
    if (! inCard && onClose)
        onClose();
}

void SettingsDrawer::paint (juce::Graphics& g)
{
    g.fillAll (Theme::overlay.withAlpha (0.88f));
    const auto card = cardBounds().toFloat();
    g.setColour (Theme::panel);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (Theme::line);
    // The border is inset by half a pixel so its 1-pixel stroke covers whole pixels inside the
    // card.
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, (float) cardWidth - 1.0f, (float) cardHeight - 1.0f, 10.0f, 1.0f);
}

void SettingsDrawer::resized()
{
    const auto card = cardBounds();
    const int cx = card.getX(), cy = card.getY();
    tipsToggle.setBounds (cx + 20, cy + 20, 600, 24);
    tooltipsToggle.setBounds (cx + 20, cy + 44, 600, 24);
    headingLabel.setBounds (cx + 20, cy + 80, 600, 18);
    noteLabel.setBounds (cx + 20, cy + 98, 600, 20);
    selectorViewport.setBounds (cx + 20, cy + 126, 600, 252);
    // 536 + 84 = 620 puts the button's right edge on the content column's right edge (20 + 600).
    closeButton.setBounds (cx + 536, cy + 386, 84, 24);

    // Only the width is chosen here; the selector keeps its own height, with a floor of 1. resized
    // is called directly because setSize with an unchanged size would not call it.
    deviceSelector.setSize (600 - selectorViewport.getScrollBarThickness(), juce::jmax (1, deviceSelector.getHeight()));
    deviceSelector.resized();
}

} // namespace tv
