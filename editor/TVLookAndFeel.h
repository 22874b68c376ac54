#pragma once

// The editor's dark look for JUCE's widgets. Text buttons are further styled by
// named properties in their property set, read at every paint:
//   "textOnly", "primary", "lit"  booleans (missing is false)
//   "invite", "beacon", "pulse"   numbers 0..1; present or not, and a present
//                                 0 still draws its layer
//   "icon"                        "stop" draws a square, anything else a triangle
// The colour decisions are small pure functions so that their precedence rules
// can be checked without drawing.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace tv
{

// The names of those properties, set by the editor and read here.
namespace ButtonProperty
{
inline const juce::Identifier textOnly { "textOnly" };
inline const juce::Identifier primary { "primary" };
inline const juce::Identifier lit { "lit" };
inline const juce::Identifier invite { "invite" };
inline const juce::Identifier beacon { "beacon" };
inline const juce::Identifier pulse { "pulse" };
inline const juce::Identifier icon { "icon" };
} // namespace ButtonProperty

// The styling properties of one button, read from its property set.
struct ButtonStyle
{
    bool textOnly = false;
    bool primary = false;
    bool lit = false;
    std::optional<float> invite;
    std::optional<float> beacon;
    std::optional<float> pulse;
    std::optional<juce::String> icon;

    static ButtonStyle from (const juce::NamedValueSet& properties);
};

// How a button is being drawn: on = toggle state, hovered/down = the
// highlighted and down arguments of the paint calls.
struct ButtonState
{
    bool on = false;
    bool hovered = false;
    bool down = false;
    bool enabled = true;
};

// One rounded-rectangle layer of a button's background, drawn in list order.
struct ButtonLayer
{
    const char* name = "";                // "shadow", "body", "lit", "invite", "beacon", "pulse"
    std::optional<juce::Colour> fill;
    std::optional<juce::Colour> outline;
    float outlineWidth = 0.0f;
};

// Background layers of a text button; none for a "textOnly" button.
std::vector<ButtonLayer> buttonBackgroundLayers (const ButtonStyle&, const ButtonState&);

// Colour of a text button's text or icon.
juce::Colour buttonTextColour (const ButtonStyle&, const ButtonState&);

// Fill colour of a linear slider's filled part.
juce::Colour sliderFillColour (bool enabled, bool mouseOverOrDragging);

// Colour of the resize corner's three lines.
juce::Colour cornerResizerColour (bool mouseOver, bool dragging);

// Outline of a combo box.
juce::Colour comboBoxOutlineColour (bool hasFocus);

// The ring drawn around a button or slider that the user reached with the
// keyboard, so that a user at the keyboard sees where the next key goes.
juce::Colour focusRingColour();

class TVLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TVLookAndFeel();
    ~TVLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // Whether the control that holds the keyboard is ringed. The editor turns
    // the ring on when the user moves the keyboard with Tab and off at a mouse
    // press: a user who clicks sees the controls as they are drawn without
    // the keyboard, though a click hands it the keyboard.
    void setFocusRingShown (bool shown) noexcept   { focusRingShown = shown; }
    bool isFocusRingShown() const noexcept         { return focusRingShown; }

private:
    void drawFocusRing (juce::Graphics&, juce::Component&) const;

    bool focusRingShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TVLookAndFeel)
};

} // namespace tv
