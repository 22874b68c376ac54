#pragma once

// The settings panel that the gear button opens over the editor: a dimmed
// layer with a centred card holding the audio output device used for playback
// inside the editor, the tips and tooltips switches, and CLOSE.

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace tv
{

class SettingsDrawer : public juce::Component
{
public:
    static constexpr int cardWidth = 640;
    static constexpr int cardHeight = 430;

    // The device manager must outlive the drawer.
    SettingsDrawer (juce::AudioDeviceManager& deviceManager, bool showTips, bool showTooltips,
                    std::function<void (bool)> onShowTips, std::function<void (bool)> onShowTooltips,
                    std::function<void()> onClose);
    ~SettingsDrawer() override;

    // The settings card, centred in the drawer.
    juce::Rectangle<int> cardBounds() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Viewport selectorViewport;
    juce::Label headingLabel, noteLabel;
    juce::ToggleButton tipsToggle, tooltipsToggle;
    juce::TextButton closeButton { "CLOSE" };

    std::function<void (bool)> onShowTips;
    std::function<void (bool)> onShowTooltips;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDrawer)
};

} // namespace tv
