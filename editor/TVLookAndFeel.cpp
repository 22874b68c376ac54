/*
 * Implements the editor's dark look. Each paint reads a text button's named properties into a
 * ButtonStyle and combines them with the paint arguments into a ButtonState. The pure functions
 * buttonBackgroundLayers and buttonTextColour turn that pair into layers and a colour, which
 * TVLookAndFeel then draws. Every button and linear slider painter here ends with drawFocusRing,
 * which only draws while focusRingShown is set. Slider text boxes share one stateless listener
 * that hands the keyboard back to the box after its editor closes.
 */
#include "editor/TVLookAndFeel.h"

#include "editor/Theme.h"

namespace tv
{

namespace
{
std::optional<float> optionalNumber (const juce::NamedValueSet& properties, const juce::Identifier& name)
{
    // A present value of 0 still yields a number, so its layer is drawn; only a missing property
    // gives nullopt.
    if (const auto* value = properties.getVarPointer (name))
        return static_cast<float> (*value);
    return std::nullopt;
}

// Pressed wins over hovered wherever a layer names several alphas.
float byState (const ButtonState& state, float normal, float hovered, float pressed)
{
    return state.down ? pressed : (state.hovered ? hovered : normal);
}
} // namespace

ButtonStyle ButtonStyle::from (const juce::NamedValueSet& properties)
{
    ButtonStyle style;
    // Missing booleans read as false through getWithDefault; the style is rebuilt from the
    // property set on every paint.
    style.textOnly = static_cast<bool> (properties.getWithDefault (ButtonProperty::textOnly, false));
    style.primary = static_cast<bool> (properties.getWithDefault (ButtonProperty::primary, false));
    style.lit = static_cast<bool> (properties.getWithDefault (ButtonProperty::lit, false));
    style.invite = optionalNumber (properties, ButtonProperty::invite);
    style.beacon = optionalNumber (properties, ButtonProperty::beacon);
    style.pulse = optionalNumber (properties, ButtonProperty::pulse);
    // Any present icon value is turned into text, so every value other than "stop" later draws the
    // triangle.
    if (const auto* icon = properties.getVarPointer (ButtonProperty::icon))
        style.icon = icon->toString();
    return style;
}

std::vector<ButtonLayer> buttonBackgroundLayers (const ButtonStyle& style, const ButtonState& state)
{
    std::vector<ButtonLayer> layers;
    // A textOnly button gets no layers at all, not even the shadow.
    if (style.textOnly)
        return layers;

    // Hover or press only raises the body's outline alpha; fills follow byState's three steps
    // instead.
    const bool active = state.hovered || state.down;
    // The shadow is always the first layer; it has a fill only and an outline width of 0.
    layers.push_back ({ "shadow", juce::Colours::black.withAlpha (byState (state, 0.2f, 0.26f, 0.34f)), std::nullopt, 0.0f });

    // Example: a hovered primary button gets a fill at alpha 0.18 and a 1.5-wide outline at 0.85;
    // a plain button gets no fill and a 1.0 outline at 0.24, or 0.42 when active.
    if (style.primary)
        layers.push_back ({ "body", Theme::accent.withAlpha (byState (state, 0.12f, 0.18f, 0.22f)),
                            Theme::accent.withAlpha (active ? 0.85f : 0.6f), 1.5f });
    else
        layers.push_back ({ "body", std::nullopt, Theme::accent.withAlpha (active ? 0.42f : 0.24f), 1.0f });

    if (style.lit)
        layers.push_back ({ "lit", Theme::accent.withAlpha (byState (state, 0.14f, 0.2f, 0.24f)),
                            Theme::accent.withAlpha (0.7f), 1.5f });

    // Example: invite 0.5 gives fill alpha 0.1 + 0.11 = 0.21 and outline 0.4 + 0.275 = 0.675;
    // invite 0 still draws at 0.1 and 0.4.
    if (const auto v = style.invite)
        layers.push_back ({ "invite", Theme::accent.withAlpha (0.1f + 0.22f * *v),
                            Theme::accent.withAlpha (0.4f + 0.55f * *v), 1.5f });

    // The fill moves from accentDeep at 0 to accentBright at 1, and the outline alpha moves from
    // 0.5 to 1.
    if (const auto v = style.beacon)
        layers.push_back ({ "beacon", Theme::accentDeep.interpolatedWith (Theme::accentBright, *v),
                            Theme::accentBright.withAlpha (0.5f + 0.5f * *v), 1.5f });

    // A pulse value on a button that is toggled off adds no layer.
    if (const auto v = style.pulse; v && state.on)
        layers.push_back ({ "pulse", juce::Colours::white.withAlpha (0.2f + 0.7f * *v),
                            juce::Colours::white.withAlpha (0.3f + 0.6f * *v), 1.0f });

    // The list order is the painting order, so pulse lies over beacon, beacon over invite, and so
    // on down to the shadow.
    return layers;
}

juce::Colour buttonTextColour (const ButtonStyle& style, const ButtonState& state)
{
    // Each later rule that applies replaces the colour so far.
    const bool onOrPrimary = state.on || style.primary;
    juce::Colour colour;

    // A primary button is always bright; a non-primary button that is toggled on turns bright only
    // under the mouse.
    if (onOrPrimary)
        colour = (style.primary || state.hovered) ? Theme::accentBright : Theme::accent;
    else
        colour = state.hovered ? Theme::ink : Theme::ink.withAlpha (0.78f);

    // Dimming for textOnly applies only while the button is neither on nor primary.
    if (style.textOnly && ! onOrPrimary)
        colour = state.hovered ? Theme::muted : Theme::faint;

    if (style.pulse && onOrPrimary)
        colour = juce::Colours::white;

    // A beacon sets the well colour whatever its value, so its text stays dark on the bright fill.
    if (style.beacon)
        colour = Theme::well;

    // Disabling is overridden by the rules below it. Example: a disabled lit primary goes
    // accentBright, then faint, then accent, because lit comes last but one.
    if (! state.enabled)
        colour = Theme::faint;

    if (style.lit)
        colour = state.enabled ? Theme::accentBright : Theme::accent;

    // An invite beats every other rule, disabled included.
    if (style.invite)
        colour = Theme::accentBright;

    return colour;
}

juce::Colour sliderFillColour (bool enabled, bool mouseOverOrDragging)
{
    // A disabled slider stays faint even under the mouse.
    if (! enabled)
        return Theme::faint;
    return mouseOverOrDragging ? Theme::accentBright : Theme::accent;
}

juce::Colour cornerResizerColour (bool mouseOver, bool dragging)
{
    // Dragging wins over hovering: 0.95 while dragging, 0.75 while hovered, 0.45 otherwise.
    return Theme::faint.withAlpha (dragging ? 0.95f : (mouseOver ? 0.75f : 0.45f));
}

juce::Colour comboBoxOutlineColour (bool hasFocus)
{
    return hasFocus ? Theme::accent.withAlpha (0.4f) : Theme::line;
}

//==============================================================================
TVLookAndFeel::TVLookAndFeel()
{
    // Applying a scheme sets every widget colour from it again, so the single setColour calls must
    // follow it or they would be overwritten.
    setColourScheme ({ Theme::paper, Theme::well, Theme::panel, Theme::line, Theme::ink,
                       Theme::accent, Theme::ink, Theme::accent.withAlpha (0.28f), Theme::ink });

    // Transparent box background and outline let a slider's value stand directly on the panel
    // behind it.
    const auto clear = juce::Colours::transparentBlack;
    setColour (juce::Slider::textBoxTextColourId, Theme::ink);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Label::textColourId, Theme::muted);
    setColour (juce::ComboBox::backgroundColourId, Theme::well);
    setColour (juce::ComboBox::outlineColourId, Theme::line);
    setColour (juce::ComboBox::textColourId, Theme::ink);
    setColour (juce::ComboBox::arrowColourId, Theme::muted);
    setColour (juce::PopupMenu::backgroundColourId, Theme::panel);
    setColour (juce::PopupMenu::textColourId, Theme::ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Theme::accent.withAlpha (0.25f));
    setColour (juce::PopupMenu::highlightedTextColourId, Theme::ink);
    setColour (juce::ListBox::backgroundColourId, Theme::well);
    setColour (juce::ListBox::outlineColourId, Theme::line);
    setColour (juce::ToggleButton::textColourId, Theme::ink);
    setColour (juce::ToggleButton::tickColourId, Theme::accent);
    setColour (juce::ToggleButton::tickDisabledColourId, Theme::faint);
    setColour (juce::TextEditor::backgroundColourId, Theme::well);
    setColour (juce::TextEditor::textColourId, Theme::ink);
    setColour (juce::TextEditor::outlineColourId, Theme::line);
    setColour (juce::TextEditor::focusedOutlineColourId, Theme::accent.withAlpha (0.5f));
    setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha (0.3f));
    setColour (juce::CaretComponent::caretColourId, Theme::accent);
    setColour (juce::ScrollBar::thumbColourId, Theme::faint);
}

TVLookAndFeel::~TVLookAndFeel() = default;

void TVLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The fields follow ButtonState's order: on, hovered, down, enabled. The backgroundColour
    // argument is not used.
    const ButtonState state { button.getToggleState(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown,
                              button.isEnabled() };
    // The half-pixel inset keeps a 1-pixel outline inside the button.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    constexpr float radius = 5.0f;

    // Every layer uses the same rounded rectangle; within each layer the fill is drawn before the
    // outline.
    for (const auto& layer : buttonBackgroundLayers (ButtonStyle::from (button.getProperties()), state))
    {
        if (layer.fill)
        {
            g.setColour (*layer.fill);
            g.fillRoundedRectangle (bounds, radius);
        }
        if (layer.outline)
        {
            g.setColour (*layer.outline);
            g.drawRoundedRectangle (bounds, radius, layer.outlineWidth);
        }
    }
    // The ring is drawn after all layers, so no layer covers it.
    drawFocusRing (g, button);
}

juce::Colour focusRingColour()
{
    // The text colour: it stands out on the dark body, on the accent of the
    // primary buttons and on the light gear alike.
    return Theme::ink;
}

void TVLookAndFeel::drawFocusRing (juce::Graphics& g, juce::Component& c) const
{
    // hasKeyboardFocus(false) counts only the component itself, not its children.
    if (! focusRingShown || ! c.hasKeyboardFocus (false))
        return;
    g.setColour (focusRingColour());
    // A 1.5-wide stroke centred 0.75 in from the edge reaches exactly to the bounds.
    g.drawRoundedRectangle (c.getLocalBounds().toFloat().reduced (0.75f), 5.0f, 1.5f);
}

void TVLookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                                     const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    // The base look draws the image, and the ring is added on top.
    juce::LookAndFeel_V4::drawImageButton (g, image, imageX, imageY, imageW, imageH, overlayColour, imageOpacity, button);
    drawFocusRing (g, button);
}

void TVLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    juce::LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
    drawFocusRing (g, button);
}

juce::Font TVLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The button height is ignored, so every text button uses the same 10.5-point bold mono.
    return Theme::mono (10.5f, true).withExtraKerningFactor (0.08f);
}

void TVLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto style = ButtonStyle::from (button.getProperties());
    const ButtonState state { button.getToggleState(), highlighted, down, button.isEnabled() };
    g.setColour (buttonTextColour (style, state));

    // An icon button draws only its icon; its text is never drawn.
    if (style.icon)
    {
        const auto centre = button.getLocalBounds().toFloat().getCentre();
        const float cx = centre.x, cy = centre.y;
        juce::Path icon;
        if (*style.icon == "stop")
        {
            icon.addRoundedRectangle (cx - 4.5f, cy - 4.5f, 9.0f, 9.0f, 1.5f);
        }
        else
        {
            juce::Path triangle;
            // The triangle points right and spans cx - 4.05 to cx + 5.4, so its box sits 0.675 to
            // the right of the centre.
            triangle.addTriangle (cx - 4.05f, cy - 4.95f, cx - 4.05f, cy + 4.95f, cx + 5.4f, cy);
            icon = triangle.createPathWithRoundedCorners (1.5f);
        }
        g.fillPath (icon);
        return;
    }

    g.setFont (getTextButtonFont (button, button.getHeight()));
    // With ellipses off, text that is too long is cut rather than ended with dots.
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void TVLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Theme::panel);
    g.setColour (Theme::line);
    g.drawRect (0, 0, width, height, 1);
}

void TVLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                  juce::ComboBox& box)
{
    // jmax keeps the size non-negative when the box is narrower or shorter than one pixel.
    const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                       juce::jmax (0.0f, (float) height - 1.0f));
    g.setColour (Theme::well);
    g.fillRoundedRectangle (body, 5.0f);
    // Passing true also counts focus held by the box's own children, such as its editable label.
    g.setColour (comboBoxOutlineColour (box.hasKeyboardFocus (true)));
    g.drawRoundedRectangle (body, 5.0f, 1.0f);

    // The chevron is 8 wide and 4 tall, centred 14 pixels in from the right edge; the button
    // geometry arguments are ignored.
    const float ax = (float) width - 14.0f;
    const float cy = (float) height / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath (ax - 4.0f, cy - 2.0f);
    arrow.lineTo (ax, cy + 2.0f);
    arrow.lineTo (ax + 4.0f, cy - 2.0f);
    g.setColour (Theme::muted);
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font TVLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::mono (12.0f, false);
}

juce::Font TVLookAndFeel::getLabelFont (juce::Label& label)
{
    // The label keeps its own height but always loses bold, since the font is rebuilt as plain
    // mono.
    return Theme::mono (label.getFont().getHeight(), false);
}

void TVLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float, float,
                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    const auto fill = sliderFillColour (enabled, slider.isMouseOverOrDragging (false));
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    constexpr float radius = 2.0f;

    auto drawTrack = [&g] (juce::Rectangle<float> track)
    {
        g.setColour (Theme::well);
        g.fillRoundedRectangle (track, radius);
        g.setColour (Theme::line);
        g.drawRoundedRectangle (track, radius, 1.0f);
    };

    juce::Point<float> thumb;
    if (style == juce::Slider::LinearVertical)
    {
        const float cx = fx + fw / 2.0f;
        drawTrack ({ cx - 2.0f, fy, 4.0f, fh });
        // Example: fy 0, fh 100 and sliderPos 30 fill from 30 down to the bottom, 70 high; the
        // clamp keeps a position outside the track from giving a negative height.
        const float top = juce::jlimit (fy, fy + fh, sliderPos);
        g.setColour (fill);
        g.fillRoundedRectangle ({ cx - 2.0f, top, 4.0f, juce::jmax (0.0f, fy + fh - top) }, radius);
        thumb = { cx, sliderPos };
    }
    else
    {
        const float cy = fy + fh / 2.0f;
        drawTrack ({ fx, cy - 2.0f, fw, 4.0f });
        // Example: fx 10, fw 200 and sliderPos 60 fill 50 wide from the left end.
        const float length = juce::jlimit (0.0f, fw, sliderPos - fx);
        g.setColour (fill);
        g.fillRoundedRectangle ({ fx, cy - 2.0f, length, 4.0f }, radius);
        thumb = { sliderPos, cy };
    }

    // A 14-pixel well-coloured disc under a 12-pixel dot leaves a one-pixel dark rim around the
    // thumb, which sits at the unclamped position.
    g.setColour (Theme::well);
    g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (thumb));
    g.setColour (enabled ? Theme::ink : Theme::faint);
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (thumb));
    drawFocusRing (g, slider);
}

namespace
{
// JUCE's text editor gives the keyboard away as it closes, so a value typed
// into a slider's box and ended with Return (or dropped with Escape) left the
// keyboard with nobody: Tab then moved nothing. The box takes it back, once
// the editor is gone, unless the keyboard went somewhere else meanwhile.
struct KeepKeyboardAfterEditing : juce::Label::Listener
{
    void labelTextChanged (juce::Label*) override {}

    void editorHidden (juce::Label* label, juce::TextEditor& editor) override
    {
        // The listener acts only when the closing editor itself held the keyboard.
        if (label == nullptr || ! editor.hasKeyboardFocus (true))
            return;
        // The call waits until the editor is gone; the SafePointer turns a box deleted meanwhile
        // into a no-op.
        juce::MessageManager::callAsync ([box = juce::Component::SafePointer<juce::Label> (label)]
        {
            if (box != nullptr && box->isShowing() && juce::Component::getCurrentlyFocusedComponent() == nullptr)
                box->grabKeyboardFocus();
        });
    }
};
} // namespace

juce::Label* TVLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // A function-local static outlives every box it is added to.
    static KeepKeyboardAfterEditing keepKeyboard;   // holds no state: one serves every box
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->addListener (&keepKeyboard);
    const bool vertical = slider.isVertical();
    // Vertical sliders centre their value; horizontal ones align it to the right.
    label->setJustificationType (vertical ? juce::Justification::centred : juce::Justification::centredRight);
    label->setColour (juce::Label::textColourId, Theme::ink);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::TextEditor::backgroundColourId, Theme::well);
    return label;
}

void TVLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    g.setColour (cornerResizerColour (isMouseOver, isMouseDragging));
    const float fw = (float) w, fh = (float) h;
    // Three diagonals, 5, 9 and 13 pixels from the corner, each run from the bottom edge to the
    // right edge.
    for (const float d : { 5.0f, 9.0f, 13.0f })
        g.drawLine (fw - d, fh - 1.0f, fw - 1.0f, fh - d, 1.0f);
}

} // namespace tv
