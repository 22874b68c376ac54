/*
 * Tests tv::SettingsDrawer, built by a fixture that records each callback call. It checks the card
 * and control layout, label styling, the dimmed backdrop drawn around the card, the toggle
 * callbacks, and close requests from presses outside the card and from the close button. It also
 * checks that empty callbacks are tolerated.
 */
#include "EditorTestSupport.h"

#include "editor/SettingsDrawer.h"
#include "editor/Theme.h"

namespace
{

struct SettingsDrawerTest : ::testing::Test
{
    tvtest::TempHome home;
    juce::AudioDeviceManager devices;
    // Each toggle callback appends the state it receives, so the tests can check both order and
    // count.
    std::vector<bool> tipsCalls, tooltipCalls;
    int closes = 0;

    std::unique_ptr<tv::SettingsDrawer> make (bool tips, bool tooltips)
    {
        auto d = std::make_unique<tv::SettingsDrawer> (
            devices, tips, tooltips,
            [this] (bool on) { tipsCalls.push_back (on); },
            [this] (bool on) { tooltipCalls.push_back (on); },
            [this] { ++closes; });
        // Every pixel position checked below assumes this 960×596 size.
        d->setBounds (0, 44, 960, 596);
        return d;
    }
};

TEST_F (SettingsDrawerTest, CardAndControlsSitWhereTheLayoutSays)
{
    auto d = make (true, false);
    // The 640×430 card is centred in local coordinates: (960−640)/2 = 160 and (596−430)/2 = 83.
    EXPECT_EQ (d->cardBounds(), juce::Rectangle<int> (160, 83, 640, 430));
    // Controls are inset 20 px inside the card: 180 = 160+20 and 600 = 640−40.
    EXPECT_EQ (d->tipsToggle.getBounds(), juce::Rectangle<int> (180, 103, 600, 24));
    EXPECT_EQ (d->tooltipsToggle.getBounds(), juce::Rectangle<int> (180, 127, 600, 24));
    EXPECT_EQ (d->headingLabel.getBounds(), juce::Rectangle<int> (180, 163, 600, 18));
    EXPECT_EQ (d->noteLabel.getBounds(), juce::Rectangle<int> (180, 181, 600, 20));
    EXPECT_EQ (d->selectorViewport.getBounds(), juce::Rectangle<int> (180, 209, 600, 252));
    // Right-aligned to the inset: 696+84 = 780 = 800−20, and 469+24 = 493 = 513−20.
    EXPECT_EQ (d->closeButton.getBounds(), juce::Rectangle<int> (696, 469, 84, 24));
    EXPECT_EQ (d->deviceSelector.getWidth(), 592);
    // The device selector is taller than its viewport, so only vertical scrolling appears.
    EXPECT_TRUE (d->selectorViewport.isVerticalScrollBarShown());
    EXPECT_FALSE (d->selectorViewport.isHorizontalScrollBarShown());

    EXPECT_EQ (d->headingLabel.getText(), "AUDIO OUTPUT");
    EXPECT_EQ (d->noteLabel.getText(), "Playback inside TALVERO uses this device, independent of the host.");
    EXPECT_EQ (d->tipsToggle.getButtonText(), "Show the PRO TOOLS COLOR TIPS button");
    EXPECT_EQ (d->tooltipsToggle.getButtonText(), "Show tooltips when hovering over controls");
    EXPECT_TRUE (d->tipsToggle.getToggleState());
    EXPECT_FALSE (d->tooltipsToggle.getToggleState());

    // The heading reads as an accent caption, the note as plain secondary text.
    EXPECT_EQ (d->headingLabel.findColour (juce::Label::textColourId), Theme::accent);
    EXPECT_EQ (d->noteLabel.findColour (juce::Label::textColourId), Theme::muted);
    const auto heading = d->headingLabel.getFont(), note = d->noteLabel.getFont();
    EXPECT_EQ (heading.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_TRUE (heading.isBold());
    EXPECT_FLOAT_EQ (heading.getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (heading.getExtraKerningFactor(), 0.22f);
    EXPECT_EQ (note.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FALSE (note.isBold());
    EXPECT_FLOAT_EQ (note.getHeight(), 11.0f);
}

TEST_F (SettingsDrawerTest, DimmedLayerAroundAPanelCard)
{
    auto d = make (true, true);
    const auto picture = d->createComponentSnapshot (d->getLocalBounds());
    const auto dim = picture.getPixelAt (5, 5);
    EXPECT_NEAR (dim.getAlpha(), 224, 1);   // 0.88 of full
    // Alpha is forced opaque so that only the RGB is compared with the overlay colour.
    EXPECT_TRUE (tvtest::coloursNear (dim.withAlpha ((juce::uint8) 0xFF), Theme::overlay));
    // This point is inside the card, below the controls and left of the close button.
    EXPECT_EQ (picture.getPixelAt (170, 483), Theme::panel);   // the card's empty lower left
}

TEST_F (SettingsDrawerTest, SwitchesReportTheirNewState)
{
    auto d = make (true, true);
    d->tipsToggle.triggerClick();
    d->tooltipsToggle.triggerClick();
    // Lets the clicks be delivered before the later click and the checks.
    tvtest::pumpMessages();
    d->tooltipsToggle.triggerClick();
    tvtest::pumpMessages();
    // The tips switch was clicked once, from on to off, so it reports false only once.
    EXPECT_EQ (tipsCalls, std::vector<bool> ({ false }));
    EXPECT_EQ (tooltipCalls, std::vector<bool> ({ false, true }));
    EXPECT_EQ (closes, 0);
}

TEST_F (SettingsDrawerTest, PressesOutsideTheCardAndCloseAskToClose)
{
    auto d = make (true, true);
    // The card covers x 160–799 and y 83–512, so x 159 is just outside.
    d->mouseDown (tvtest::mouseAt (*d, { 159.0f, 200.0f }));   // left of the card
    EXPECT_EQ (closes, 1);
    d->mouseDown (tvtest::mouseAt (*d, { 160.0f, 83.0f }));    // the card's corner
    d->mouseDown (tvtest::mouseAt (*d, { 799.0f, 512.0f }));   // its far corner
    EXPECT_EQ (closes, 1);
    d->mouseDown (tvtest::mouseAt (*d, { 500.0f, 513.0f }));   // just below it
    EXPECT_EQ (closes, 2);
    d->mouseDown (tvtest::mouseAt (*d, { 800.0f, 200.0f }));   // just right of it
    EXPECT_EQ (closes, 3);

    d->closeButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (closes, 4);

    // Without callbacks nothing is called and nothing breaks.
    tv::SettingsDrawer bare (devices, false, false, {}, {}, {});
    bare.setBounds (0, 0, 960, 596);
    bare.mouseDown (tvtest::mouseAt (bare, { 5.0f, 5.0f }));
    bare.tipsToggle.triggerClick();
    bare.closeButton.triggerClick();
    tvtest::pumpMessages();
}

} // namespace
