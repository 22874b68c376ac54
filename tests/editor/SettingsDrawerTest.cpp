#include "EditorTestSupport.h"

#include "editor/SettingsDrawer.h"

namespace
{

struct SettingsDrawerTest : ::testing::Test
{
    tvtest::TempHome home;
    juce::AudioDeviceManager devices;
    std::vector<bool> tipsCalls, tooltipCalls;
    int closes = 0;

    std::unique_ptr<tv::SettingsDrawer> make (bool tips, bool tooltips)
    {
        auto d = std::make_unique<tv::SettingsDrawer> (
            devices, tips, tooltips,
            [this] (bool on) { tipsCalls.push_back (on); },
            [this] (bool on) { tooltipCalls.push_back (on); },
            [this] { ++closes; });
        d->setBounds (0, 44, 960, 596);
        return d;
    }
};

TEST_F (SettingsDrawerTest, CardAndControlsSitWhereTheLayoutSays)
{
    auto d = make (true, false);
    EXPECT_EQ (d->cardBounds(), juce::Rectangle<int> (160, 83, 640, 430));
    EXPECT_EQ (d->tipsToggle.getBounds(), juce::Rectangle<int> (180, 103, 600, 24));
    EXPECT_EQ (d->tooltipsToggle.getBounds(), juce::Rectangle<int> (180, 127, 600, 24));
    EXPECT_EQ (d->headingLabel.getBounds(), juce::Rectangle<int> (180, 163, 600, 18));
    EXPECT_EQ (d->noteLabel.getBounds(), juce::Rectangle<int> (180, 181, 600, 20));
    EXPECT_EQ (d->selectorViewport.getBounds(), juce::Rectangle<int> (180, 209, 600, 252));
    EXPECT_EQ (d->closeButton.getBounds(), juce::Rectangle<int> (696, 469, 84, 24));
    EXPECT_EQ (d->deviceSelector.getWidth(), 592);

    EXPECT_EQ (d->headingLabel.getText(), "AUDIO OUTPUT");
    EXPECT_EQ (d->noteLabel.getText(), "Playback inside TALVERO uses this device, independent of the host.");
    EXPECT_EQ (d->tipsToggle.getButtonText(), "Show the PRO TOOLS COLOR TIPS button");
    EXPECT_EQ (d->tooltipsToggle.getButtonText(), "Show tooltips when hovering over controls");
    EXPECT_TRUE (d->tipsToggle.getToggleState());
    EXPECT_FALSE (d->tooltipsToggle.getToggleState());
}

TEST_F (SettingsDrawerTest, SwitchesReportTheirNewState)
{
    auto d = make (true, true);
    d->tipsToggle.triggerClick();
    d->tooltipsToggle.triggerClick();
    tvtest::pumpMessages();
    d->tooltipsToggle.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (tipsCalls, std::vector<bool> ({ false }));
    EXPECT_EQ (tooltipCalls, std::vector<bool> ({ false, true }));
    EXPECT_EQ (closes, 0);
}

TEST_F (SettingsDrawerTest, PressesOutsideTheCardAndCloseAskToClose)
{
    auto d = make (true, true);
    d->mouseDown (tvtest::mouseAt (*d, { 159.0f, 200.0f }));   // left of the card
    EXPECT_EQ (closes, 1);
    d->mouseDown (tvtest::mouseAt (*d, { 160.0f, 83.0f }));    // the card's corner
    d->mouseDown (tvtest::mouseAt (*d, { 799.0f, 512.0f }));   // its far corner
    EXPECT_EQ (closes, 1);
    d->mouseDown (tvtest::mouseAt (*d, { 500.0f, 513.0f }));   // just below it
    EXPECT_EQ (closes, 2);

    d->closeButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (closes, 3);

    // Without callbacks nothing is called and nothing breaks.
    tv::SettingsDrawer bare (devices, false, false, {}, {}, {});
    bare.setBounds (0, 0, 960, 596);
    bare.mouseDown (tvtest::mouseAt (bare, { 5.0f, 5.0f }));
    bare.tipsToggle.triggerClick();
    bare.closeButton.triggerClick();
    tvtest::pumpMessages();
}

} // namespace
