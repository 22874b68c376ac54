#include "editor/MainView.h"

#include "editor/Theme.h"
#include "resources/SettingIcon.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv
{

namespace
{
namespace Prop = ButtonProperty;

// 0.5 + 0.5 sin (2 pi t / period) at the current time, formed in single precision.
float wave (double periodSeconds)
{
    const double t = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const double s = std::sin (juce::MathConstants<double>::twoPi * t / periodSeconds);
    return (float) s * 0.5f + 0.5f;
}

int countOf (const std::shared_ptr<const Segmentation>& seg, Label label)
{
    return seg != nullptr ? seg->count (label) : 0;
}

// Whether two lists of pins hold the same labelled ranges in the same order
// (what the waveform draws and drags; the learned state is not shown).
bool sameRanges (const std::vector<Pin>& a, const std::vector<Pin>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Pin& x, const Pin& y)
                       { return x.label == y.label && x.start == y.start && x.end == y.end; });
}

double lengthSeconds (const CapturedAudio& capture)
{
    return capture.sampleRate > 0.0 ? (double) capture.audio.getNumSamples() / capture.sampleRate : 0.0;
}

juce::Range<double> sliderRange (const ValueRange& r)
{
    return { (double) r.minimum, (double) r.maximum };
}
} // namespace

//==============================================================================
MainView::ZoomCanvas::~ZoomCanvas() = default;

void MainView::ZoomCanvas::paint (juce::Graphics& g)
{
    if (paintFn)
        paintFn (g);
}

//==============================================================================
MainView::DoneOverlay::~DoneOverlay()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
}

void MainView::DoneOverlay::show (const juce::String& newTitle, const juce::String& newDetail)
{
    title = newTitle;
    detail = newDetail;
    // The card is drawn: a screen reader reads it from its title and description.
    juce::Component::setTitle (newTitle);
    setDescription (newDetail);
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    setAlpha (1.0f);
    setVisible (true);
    toFront (false);
    repaint();
    startTimer (2200);
}

void MainView::DoneOverlay::mouseDown (const juce::MouseEvent&)
{
    setVisible (false);
}

void MainView::DoneOverlay::timerCallback()
{
    stopTimer();
    juce::Desktop::getInstance().getAnimator().fadeOut (this, 450);
}

void MainView::DoneOverlay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (Theme::overlay.withAlpha (0.72f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 10.0f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) w - 1.0f), juce::jmax (0.0f, (float) h - 1.0f), 10.0f, 1.0f);

    const int half = h / 2;
    juce::ColourGradient grad (Theme::accentBright, 0.0f, (float) (half - 40), Theme::accentDeep, 0.0f, (float) (half + 40), false);
    grad.addColour (0.52, Theme::accent);
    g.setGradientFill (grad);
    g.setFont (Theme::sans (64.0f, true).withExtraKerningFactor (0.24f));
    g.drawText (title, 0, 0, w, juce::jmax (h - 40, 0), juce::Justification::centred, false);

    g.setColour (Theme::muted);
    g.setFont (Theme::mono (13.0f, false).withExtraKerningFactor (0.08f));
    g.drawText (detail, 0, half + 28, w, juce::jmax (h - half - 28, 0), juce::Justification::centredTop, false);
}

//==============================================================================
MainView::FocusRing::FocusRing (MainView& editorToWatch)
    : editor (editorToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // A key is offered to the listeners of each component from the one that
    // holds the keyboard up to the window: the editor's hears every Tab that
    // no control uses, the tips card's the Tab that the card uses itself.
    editor.addKeyListener (this);
    editor.tipsOverlay.addKeyListener (this);
    editor.addMouseListener (this, true);
}

MainView::FocusRing::~FocusRing()
{
    editor.removeMouseListener (this);
    editor.tipsOverlay.removeKeyListener (this);
    editor.removeKeyListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void MainView::FocusRing::globalFocusChanged (juce::Component* focused)
{
    if (auto* previous = last.getComponent(); previous != nullptr && previous != focused)
        previous->repaint();
    last = focused != nullptr && editor.isParentOf (focused) ? focused : nullptr;
    if (auto* now = last.getComponent())
        now->repaint();
}

bool MainView::FocusRing::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.isKeyCode (juce::KeyPress::tabKey))
        show (true);
    return false;   // the key goes on as if unheard
}

void MainView::FocusRing::mouseDown (const juce::MouseEvent&)
{
    show (false);
}

void MainView::FocusRing::show (bool shown)
{
    if (editor.lookAndFeel.isFocusRingShown() == shown)
        return;
    editor.lookAndFeel.setFocusRingShown (shown);
    auto* holder = juce::Component::getCurrentlyFocusedComponent();
    if (holder != nullptr && editor.isParentOf (holder))
        holder->repaint();
}

//==============================================================================
MainView::MainView (Session& s)
    : session (s)
{
    // Every child draws with the editor's look-and-feel; the editor paints its
    // whole area and takes the keys (space, escape).
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // The controls, added in the order that gives their z-order in the canvas.
    addWaveform();
    addDetectionSliders();
    addCaptions();
    addCaptureButton();
    addAmountSlider();
    addVolumeSlider();
    addPlayButton();
    addSoloHeaders();
    addOutputButtons();
    addSplitControls();
    addTeachControls();
    addTextLabels();
    addTips();
    addGearButton();
    wireSplitRunner();

    // A playback device that could not be opened is said once.
    if (player.initError.isNotEmpty())
        statusLabel.setText ("Audio device: " + player.initError, juce::dontSendNotification);

    moveChildrenOntoCanvas();
    addResizeCorner();
    followSession();
}

// The waveform, and what its gestures ask of the editor.
void MainView::addWaveform()
{
    addAndMakeVisible (waveform);
    waveform.emptyText = "Press CAPTURE to capture the selection.";
    waveform.repaint();
    waveform.onSeek = [this] (int64_t sample) { seekTo (sample); };
    waveform.onPinRangeChanged = [this] (int index, int64_t start, int64_t end) { pinRangeChanged (index, start, end); };
    waveform.onTeach = [this] (Label label, int64_t start, int64_t end) { teachRange (label, start, end); };
}

// ESS and BREATH sensitivity and extend; a move by the user goes to the session.
void MainView::addDetectionSliders()
{
    const auto detectionChanged = [this]
    {
        if (! syncing)
            userChangedSensitivity();
    };

    // Each slider is named for a screen reader by the text shown over or
    // beside it; its value is read with the unit of its box. The tooltip
    // comes first: JUCE hands a slider's tooltip to its value box only as it
    // makes the box, so one set afterwards showed over the track alone.
    essSensSlider.setTooltip ("How readily a sound counts as an ess. Drag on the waveform to teach the detector.");
    styleSlider (essSensSlider);
    essSensSlider.setTitle ("ESS");
    essSensSlider.onValueChange = detectionChanged;
    breathSensSlider.setTooltip ("How readily a sound counts as a breath. Drag on the waveform to teach the detector.");
    styleSlider (breathSensSlider);
    breathSensSlider.setTitle ("BREATH");
    breathSensSlider.onValueChange = detectionChanged;
    essExtendSlider.setTooltip ("Grow (+) or shrink (-) every ESS region at both ends");
    stylePadSlider (essExtendSlider, parameters::essExtendMs.defaultValue);
    essExtendSlider.setTitle ("ESS EXTEND");
    essExtendSlider.onValueChange = detectionChanged;
    breathExtendSlider.setTooltip ("Grow (+) or shrink (-) every BREATH region at both ends");
    stylePadSlider (breathExtendSlider, parameters::breathExtendMs.defaultValue);
    breathExtendSlider.setTitle ("BREATH EXTEND");
    breathExtendSlider.onValueChange = detectionChanged;
}

// The captions of the rows and the controls.
void MainView::addCaptions()
{
    styleCaption (outputCaption, "RENDER OUTPUT");
    outputCaption.setTooltip ("Which stem Pro Tools' Render (and Preview) writes. The three stems add up to the original. Not used by SPLIT.");
    styleCaption (monitorCaption, "MONITOR");
    styleCaption (detectCaption, "DETECT");
    styleCaption (captureRowCaption, "CAPTURE / SPLIT");
    for (auto* caption : { &monitorCaption, &detectCaption, &captureRowCaption })
        caption->setColour (juce::Label::textColourId, Theme::faint);
    styleCaption (extendCaption, "EXTEND");
    styleCaption (essExtendCaption, "ESS");
    styleCaption (breathExtendCaption, "BREATH");
}

// CAPTURE, shown only while a capture handler is set.
void MainView::addCaptureButton()
{
    captureButton.getProperties().set (Prop::primary, true);
    captureButton.setTooltip ("Capture the selection from Pro Tools");
    captureButton.onClick = [this]
    {
        if (captureHandler)
            captureHandler();
    };
    addChildComponent (captureButton);
}

// AMOUNT, at the saved teach strength, which the session takes too.
void MainView::addAmountSlider()
{
    styleCaption (amountCaption, "AMOUNT");
    const float strength = prefs.teachStrength();
    amountSlider.setTooltip ("How strongly LEARN adapts similar sounds elsewhere: 0 % = fixed ranges only");   // before its box is made
    styleLinearSlider (amountSlider, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 52, sliderRange (parameters::teachAmount),
                       parameters::teachAmount.step, " %", parameters::teachAmount.defaultValue);
    amountSlider.setTitle ("AMOUNT");
    amountSlider.setValue (strength * 100.0, juce::dontSendNotification);
    amountSlider.onValueChange = [this] { amountChanged(); };
    session.updateSettings ([strength] (DetectionSettings& d) { d.teachStrength = strength; });
}

// VOL, at the saved playback level, which the player takes too.
void MainView::addVolumeSlider()
{
    styleCaption (volCaption, "VOL");
    const float level = prefs.playbackDb();
    volSlider.setTooltip ("Playback level inside TALVERO (not the render)");   // before its box is made
    styleLinearSlider (volSlider, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 64, sliderRange (parameters::playbackLevelDb),
                       parameters::playbackLevelDb.step, " dB", parameters::playbackLevelDb.defaultValue);
    volSlider.setTitle ("VOL");
    volSlider.setValue (level, juce::dontSendNotification);
    volSlider.onValueChange = [this] { volumeChanged(); };
    player.setGainDb (level);
}

// PLAY: plays or stops the capture.
void MainView::addPlayButton()
{
    playButton.getProperties().set (Prop::icon, "play");
    playButton.setTooltip ("Play / stop the capture (space)");
    playButton.onClick = [this] { togglePlayback(); };
    addAndMakeVisible (playButton);
}

// The ESS and BREATH headers over the sensitivity sliders: click to solo.
void MainView::addSoloHeaders()
{
    for (auto* header : { &essHeader, &breathHeader })
    {
        header->setClickingTogglesState (true);
        header->setRadioGroupId (0);
        addAndMakeVisible (header);
    }
    essHeader.setTooltip ("ESS threshold below. Click to solo: hear only the ESS regions");
    essHeader.onClick = [this] { userChangedSolo (Label::ESS); };
    breathHeader.setTooltip ("BREATH threshold below. Click to solo: hear only the BREATH regions");
    breathHeader.onClick = [this] { userChangedSolo (Label::BREATH); };
}

// RENDER OUTPUT: VOICE, ESS or BREATH.
void MainView::addOutputButtons()
{
    const std::pair<juce::TextButton*, Label> outputs[] = {
        { &voiceOutButton, Label::VOICE }, { &essOutButton, Label::ESS }, { &breathOutButton, Label::BREATH }
    };
    for (auto [button, stem] : outputs)
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (1);
        // A radio button that its sibling switches off is "clicked" too: only
        // the button that is on acts.
        button->onClick = [this, button = button, stem = stem]
        {
            if (button->getToggleState())
                userChangedOutput (stem);
        };
        addAndMakeVisible (button);
    }
}

// SAME TRACK or 3 TRACKS (the saved choice), SPLIT and its DONE card.
void MainView::addSplitControls()
{
    const bool toTracks = prefs.splitToTracks();
    for (auto* button : { &sameTrackButton, &threeTracksButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (3);
        button->getProperties().set (Prop::textOnly, true);
        addAndMakeVisible (button);
    }
    sameTrackButton.setToggleState (! toTracks, juce::dontSendNotification);
    sameTrackButton.setTooltip ("Cut in place: every ess and breath becomes its own clip on the same track");
    sameTrackButton.onClick = [this]
    {
        if (sameTrackButton.getToggleState())
            splitModeChosen (false);
    };
    threeTracksButton.setToggleState (toTracks, juce::dontSendNotification);
    threeTracksButton.setTooltip ("Move ess and breath clips to '<track> ESS' and '<track> BREATH' tracks (created next to the source if missing); the voice stays");
    threeTracksButton.onClick = [this]
    {
        if (threeTracksButton.getToggleState())
            splitModeChosen (true);
    };

    splitButton.getProperties().set (Prop::primary, true);
    splitButton.setTooltip ("Cut the original clip in Pro Tools at every detected region. Nothing is rendered.");
    splitButton.onClick = [this] { startSplit(); };
    addAndMakeVisible (splitButton);
    addChildComponent (doneOverlay);
}

// RESET, the LEARNED count and LEARN.
void MainView::addTeachControls()
{
    resetButton.setTooltip ("Reset: clear every fixed range and everything learned");
    resetButton.onClick = [this] { resetPressed(); };
    addAndMakeVisible (resetButton);

    learnedLabel.setFont (Theme::mono (11.0f, false));
    learnedLabel.setColour (juce::Label::textColourId, Theme::faint);
    learnedLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (learnedLabel);

    learnButton.setTooltip ("Learn from the ranges you fixed: similar sounds elsewhere are adapted (strength = AMOUNT)");
    learnButton.onClick = [this] { learnPressed(); };
    addAndMakeVisible (learnButton);
}

// The time, the info line, the status, the version and the maker.
void MainView::addTextLabels()
{
    const auto styleLabel = [this] (juce::Label& label, juce::Font font, juce::Colour colour, juce::Justification just)
    {
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (just);
        addAndMakeVisible (label);
    };
    styleLabel (timeLabel, Theme::mono (12.0f, false), Theme::ink, juce::Justification::centredLeft);
    styleLabel (infoLabel, Theme::mono (11.0f, false), Theme::faint, juce::Justification::centredLeft);
    styleLabel (statusLabel, Theme::sans (11.0f, false), Theme::muted, juce::Justification::centred);
    styleLabel (versionLabel, Theme::mono (10.0f, false), Theme::faint, juce::Justification::centredRight);
    versionLabel.setText ("TALVERO " + juce::String ("1.0.5"), juce::dontSendNotification);
    styleLabel (makerLabel, Theme::mono (12.0f, false), Theme::accent, juce::Justification::centredLeft);
    makerLabel.setText ("velmorandi", juce::dontSendNotification);
}

// PRO TOOLS COLOR TIPS (shown as the preferences say) and the tips overlay.
void MainView::addTips()
{
    tipsButton.getProperties().set (Prop::primary, true);
    tipsButton.setTooltip ("How to colour the ess / breath clips and put everything back on one track");
    tipsButton.onClick = [this] { openTips(); };
    addChildComponent (tipsButton);
    tipsButton.setVisible (prefs.showTips());

    // The closing card gives the keyboard away: in a plug-in the host's keys
    // (its space bar) work again at once.
    tipsOverlay.onClose = [this] { giveAwayKeyboardFocus(); };
    addChildComponent (tipsOverlay);
}

// The gear: opens and closes the settings drawer.
void MainView::addGearButton()
{
    const auto gear = juce::ImageCache::getFromMemory (SettingIcon::SettingIcon_png, SettingIcon::SettingIcon_pngSize);
    gearButton.setImages (false, true, true,
                          gear, 0.95f, juce::Colours::transparentBlack,
                          gear, 1.0f, juce::Colours::white.withAlpha (0.12f),
                          gear, 1.0f, juce::Colours::white.withAlpha (0.2f),
                          0.0f);
    gearButton.setTooltip ("Settings: audio output for playback inside TALVERO");
    // The gear shows no text: a screen reader names it as its tooltip does.
    gearButton.setTitle ("Settings");
    gearButton.onClick = [this] { showSettings (drawer == nullptr); };
    addAndMakeVisible (gearButton);
}

// The split runner's status texts go to the status line, its end to splitFinished.
void MainView::wireSplitRunner()
{
    splitRunner.onStatus = [this] (const juce::String& text) { setStatus (text); };
    splitRunner.onFinished = [this] (bool success) { splitFinished (success); };
}

// The canvas takes every child, keeping their order and visibility.
void MainView::moveChildrenOntoCanvas()
{
    canvas.paintFn = [this] (juce::Graphics& g) { paintCanvas (g); };
    addAndMakeVisible (canvas);
    juce::Array<juce::Component*> children;
    for (auto* child : getChildren())
        if (child != &canvas)
            children.add (child);
    for (auto* child : children)
        canvas.addChildComponent (child);
}

// Size limits and the resize corner (shown by the editor host).
void MainView::addResizeCorner()
{
    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    resizeCorner.setAlwaysOnTop (true);
    addChildComponent (resizeCorner);
}

// Follow the session from now on, read it once, and open at the saved size.
void MainView::followSession()
{
    session.addChangeListener (this);
    syncFromSession();
    setTooltipsEnabled (prefs.showTooltips());
    startTimerHz (30);
    setSize (prefs.uiWidth(), prefs.uiHeight());
}

MainView::~MainView()
{
    // The keyboard leaves before the controls go: JUCE hands it on from each
    // control as it is destroyed, at last to the editor itself, whose
    // focusGained would pass it to the tips already destroyed.
    giveAwayKeyboardFocus();
    stopTimer();
    session.removeChangeListener (this);
    player.stop();
    drawer.reset();
    setLookAndFeel (nullptr);
}

//==============================================================================
void MainView::styleSlider (juce::Slider& slider)
{
    constexpr auto& r = parameters::percent;   // both sensitivities
    styleLinearSlider (slider, juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 52, sliderRange (r), r.step, " %", r.defaultValue);
}

void MainView::stylePadSlider (juce::Slider& slider, double resetValue)
{
    constexpr auto& r = parameters::extendMs;
    styleLinearSlider (slider, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 58, sliderRange (r), r.step, " ms", resetValue);
}

void MainView::styleLinearSlider (juce::Slider& slider, juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition box,
                                  int boxWidth, juce::Range<double> range, double step, const juce::String& suffix, double resetValue)
{
    // Added first, so that its text box is made by the editor's look-and-feel.
    addAndMakeVisible (slider);
    slider.setSliderStyle (style);
    slider.setTextBoxStyle (box, false, boxWidth, 20);
    slider.setRange (range, step);
    slider.setTextValueSuffix (suffix);
    // A typed value counts only when the whole text is a number, with or
    // without the unit: JUCE's own reading takes the digits it finds at the
    // start, so "1e9" gave 1, "5-3" gave 5, and an emptied box or "nan" gave
    // 0 (a sensitivity of 0 % drops every region). Any other text leaves the
    // value as it is and the box shows it again; a number out of the range is
    // limited to it, as the slider limits every value.
    slider.valueFromTextFunction = [&slider, unit = suffix.trim()] (const juce::String& typed)
    {
        auto text = typed.trim();
        if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
            text = text.dropLastCharacters (unit.length()).trimEnd();
        double value = 0.0;
        return parameters::readWholeNumber (text.toStdString(), value) ? value : slider.getValue();
    };
    // A double-click, or a click with alt held, sets it back.
    slider.setDoubleClickReturnValue (true, resetValue);
    slider.setRepaintsOnMouseActivity (true);
    // Reachable with Tab like the buttons (JUCE's sliders are not): the arrow
    // keys then step it, and the next Tab goes on to its box.
    slider.setWantsKeyboardFocus (true);
}

void MainView::styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (Theme::mono (10.0f, true).withExtraKerningFactor (0.22f));
    label.setColour (juce::Label::textColourId, Theme::muted);
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
}

void MainView::styleToggle (juce::TextButton& button, int radioGroup)
{
    button.setClickingTogglesState (true);
    button.setRadioGroupId (radioGroup);
    addAndMakeVisible (button);
}

juce::TextButton& MainView::addTitleButton (const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setClickingTogglesState (false);
    canvas.addAndMakeVisible (*button);
    titleButtons.push_back (std::move (button));
    layoutCanvas();
    return *titleButtons.back();
}

//==============================================================================
juce::String MainView::separator()
{
    return juce::String::fromUTF8 ("  \xc2\xb7  ");
}

int64_t MainView::pinHashOf (const std::vector<Pin>& pins)
{
    // Wrap-around arithmetic, done unsigned to keep it defined.
    uint64_t h = (uint64_t) pins.size();
    for (const auto& p : pins)
        h = h * 1000003u + (uint64_t) p.start * 31u + (uint64_t) p.end * 7u + (uint64_t) p.label;
    return (int64_t) h;
}

void MainView::setStatus (const juce::String& text)
{
    statusKind = StatusKind::message;
    statusLabel.setText (text, juce::dontSendNotification);
}

void MainView::showCapturing()
{
    setStatus (capturingText);
    statusKind = StatusKind::capturing;
}

void MainView::setPreference (const juce::String& key, const juce::var& value)
{
    if (prefs.file != nullptr)
        prefs.file->setValue (key, value);
}

void MainView::repaintWithGlow (juce::Component& button)
{
    button.repaint();
    canvas.repaint (button.getBounds().expanded (40));
}

double MainView::secondsOf (int64_t samples) const noexcept
{
    const double rate = cachedCapture != nullptr ? cachedCapture->sampleRate : 48000.0;
    return (double) samples / rate;
}

void MainView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncFromSession();
}

//==============================================================================
void MainView::syncFromSession()
{
    // A refused capture leaves its text for us. While a pass is still
    // running the text waits in the session: taken now, it would at once be
    // overwritten by "Capturing selection..." below and lost.
    const bool capturing = session.capturing();
    if (! capturing)
    {
        const auto error = session.takeLastError();
        if (error.isNotEmpty())
            setStatus (error);
    }

    syncing = true;

    // Detection values, without reporting them.
    const auto settings = session.settings();
    essSensSlider.setValue (settings.essSensitivity * 100.0, juce::dontSendNotification);
    breathSensSlider.setValue (settings.breathSensitivity * 100.0, juce::dontSendNotification);
    essExtendSlider.setValue (settings.essPadMs, juce::dontSendNotification);
    breathExtendSlider.setValue (settings.breathPadMs, juce::dontSendNotification);
    cachedSettings = settings;
    shownDetectionValues = detectionSliderValues();

    // Output stem.
    const auto mode = session.outputMode();
    voiceOutButton.setToggleState (mode == (int32_t) Label::VOICE, juce::dontSendNotification);
    essOutButton.setToggleState (mode == (int32_t) Label::ESS, juce::dontSendNotification);
    breathOutButton.setToggleState (mode == (int32_t) Label::BREATH, juce::dontSendNotification);

    // A new capture (recognised by pointer), with its segmentation.
    const auto [capture, segmentation] = session.snapshot();
    if (capture != cachedCapture)
    {
        cachedCapture = capture;
        originStart = -1;
        originLength = -1;
        originName = {};
        waveform.setCapture (capture);
        player.setCapture (capture);
        // Both dropped their segmentation with the old capture: the one taken
        // with this capture goes to them below.
        cachedSegmentation.reset();
        if (capture != nullptr && originCheckEnabled)
            startOriginQuery (capture);
    }

    // A new segmentation.
    if (segmentation != cachedSegmentation)
    {
        cachedSegmentation = segmentation;
        waveform.setSegmentation (segmentation);
        player.setSegmentation (segmentation);
    }

    // Pins, when they changed. Different pins can hash alike (a range taught
    // over a shorter one of the same label can replace it with the same
    // hash), so an unchanged hash is checked against the pins shown.
    const auto calibration = session.calibration();
    const auto hash = pinHashOf (calibration.pins);
    if (hash != pinHash || ! sameRanges (calibration.pins, waveform.getPins()))
    {
        pinHash = hash;
        waveform.setPins (calibration.pins);
    }

    // Taught examples, and RESET while there is anything to clear.
    const int e = calibration.count (Label::ESS);
    const int b = calibration.count (Label::BREATH);
    const int n = calibration.count (Label::VOICE);
    const int examples = (int) calibration.examples.size();
    learnedLabel.setText (examples > 0 ? "LEARNED " + juce::String (examples) : juce::String(), juce::dontSendNotification);
    learnedLabel.setTooltip ("Taught examples: ESS " + juce::String (e) + ", BREATH " + juce::String (b)
                             + ", NEITHER " + juce::String (n));
    setEnabledKeepingKeyboard (resetButton, ! calibration.pins.empty() || examples > 0);

    // What needs a capture: the info line, PLAY, and LEARN while a fixed
    // range waits to be learned.
    const bool hasCapture = capture != nullptr;
    infoLabel.setText (hasCapture ? infoLine() : juce::String(), juce::dontSendNotification);
    setEnabledKeepingKeyboard (playButton, hasCapture);
    bool unlearned = false;
    for (const auto& pin : calibration.pins)
        unlearned = unlearned || ! pin.learned;
    setEnabledKeepingKeyboard (learnButton, hasCapture && unlearned);

    // LEARN's look: lit once examples exist; no invitation while disabled.
    const bool lit = examples > 0;
    if ((bool) learnButton.getProperties()[Prop::lit] != lit)
    {
        learnButton.getProperties().set (Prop::lit, lit);
        repaintWithGlow (learnButton);
    }
    learnButton.setButtonText (lit ? "LEARNED" : "LEARN");
    if (! learnButton.isEnabled() && learnButton.getProperties().contains (Prop::invite))
    {
        learnButton.getProperties().remove (Prop::invite);
        repaintWithGlow (learnButton);
    }

    // SPLIT is left alone while a split runs.
    if (splitState == SplitState::idle)
        setEnabledKeepingKeyboard (splitButton, hasCapture);
    setEnabledKeepingKeyboard (sameTrackButton, hasCapture);
    setEnabledKeepingKeyboard (threeTracksButton, hasCapture);

    // Status of a capture pass.
    if (capturing)
        showCapturing();
    else if (statusKind == StatusKind::capturing)
        setStatus (hasCapture ? "Captured." : "");

    syncing = false;
}

juce::String MainView::infoLine() const
{
    if (cachedCapture == nullptr)
        return {};
    const auto& c = *cachedCapture;
    const int channels = c.audio.getNumChannels();
    const juce::String channelText = channels == 1 ? juce::String ("MONO")
                                   : channels == 2 ? juce::String ("STEREO")
                                                   : juce::String (channels) + " CH";
    return "ESS " + juce::String (countOf (cachedSegmentation, Label::ESS))
         + separator() + "BREATH " + juce::String (countOf (cachedSegmentation, Label::BREATH))
         + separator() + formatTime (lengthSeconds (c))
         + separator() + juce::String (c.sampleRate / 1000.0, 1) + " kHz" + separator() + channelText;
}

void MainView::startOriginQuery (const std::shared_ptr<const CapturedAudio>& capture)
{
    juce::Component::SafePointer<MainView> self (this);
    SplitRunner::queryOrigin (SplitRunner::findHelper(),
                              [self, capture] (long long in, long long out, juce::String, juce::String track)
                              {
                                  if (auto* view = self.getComponent())
                                      view->handleOriginAnswer (capture, in, out, track);
                              },
                              &splitRunner);
}

void MainView::handleOriginAnswer (const std::shared_ptr<const CapturedAudio>& queried,
                                   long long in, long long out, const juce::String& track)
{
    if (queried == nullptr || queried != cachedCapture)
        return;   // another capture has arrived since

    // The helper's positions are outside data: far-apart ones saturate the
    // length instead of overflowing it.
    const auto difference = [] (int64_t a, int64_t b)
    {
        int64_t d = 0;
        if (__builtin_sub_overflow (a, b, &d))
            return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return d;
    };

    originStart = in;
    originLength = difference (out, in);
    originName = track;
    if (in < 0)
        return;

    const int64_t n = queried->audio.getNumSamples();
    const int64_t diff = difference (originLength, n);
    if (diff >= -2 && diff <= 2)
        return;

    const double rate = queried->sampleRate > 0.0 ? queried->sampleRate : 48000.0;
    setStatus ("Captured " + formatTime ((double) n / rate) + ", but the Pro Tools selection is "
               + formatTime ((double) originLength / rate)
               + ". Check the AudioSuite handle setting; SPLIT will use the selection start.");
}

//==============================================================================
std::array<double, 4> MainView::detectionSliderValues() const
{
    return { essSensSlider.getValue(), breathSensSlider.getValue(), essExtendSlider.getValue(), breathExtendSlider.getValue() };
}

void MainView::userChangedSensitivity()
{
    // Only the sliders the user moved take their value. One that still shows
    // what it showed may stand for a host value between its steps (automation,
    // a typed value, a preset), which the nearest step would replace.
    const auto values = detectionSliderValues();
    bool moved[4];
    for (size_t i = 0; i < values.size(); ++i)
        moved[i] = values[i] != shownDetectionValues[i];
    shownDetectionValues = values;

    // One mapping from the moved sliders to the settings, for the copy that
    // reports the changes and for the session's own settings.
    const auto applyMoved = [values, moved] (DetectionSettings& d)
    {
        if (moved[0]) d.essSensitivity = (float) (values[0] / 100.0);
        if (moved[1]) d.breathSensitivity = (float) (values[1] / 100.0);
        if (moved[2]) d.essPadMs = (float) values[2];
        if (moved[3]) d.breathPadMs = (float) values[3];
    };
    auto edited = cachedSettings;
    applyMoved (edited);
    session.updateSettings (applyMoved);

    if (onParamChange)
    {
        // A NaN never equals anything, so it counts as changed.
        const auto report = [this] (ParamId id, float now, float before)
        {
            if (! (now == before))
                onParamChange (id, now);
        };
        report (ParamId::EssSens, edited.essSensitivity, cachedSettings.essSensitivity);
        report (ParamId::BreathSens, edited.breathSensitivity, cachedSettings.breathSensitivity);
        report (ParamId::EssPad, edited.essPadMs, cachedSettings.essPadMs);
        report (ParamId::BreathPad, edited.breathPadMs, cachedSettings.breathPadMs);
    }
    cachedSettings = edited;
}

void MainView::amountChanged()
{
    const float v = (float) (amountSlider.getValue() / 100.0);
    setPreference (Prefs::teachStrengthKey, (double) v);
    session.updateSettings ([v] (DetectionSettings& d) { d.teachStrength = v; });
}

void MainView::volumeChanged()
{
    const float v = (float) volSlider.getValue();
    player.setGainDb (v);
    setPreference (Prefs::playbackDbKey, (double) v);
}

void MainView::userChangedOutput (Label stem)
{
    session.setOutputMode (stem);
    if (onParamChange)
        onParamChange (ParamId::Output, (float) (int) stem);
}

void MainView::splitModeChosen (bool toTracks)
{
    setPreference (Prefs::splitToTracksKey, toTracks);
}

void MainView::setParamFromHost (ParamId id, float value)
{
    switch (id)
    {
        case ParamId::EssSens:
        {
            const float v = parameters::fractionsOf (parameters::essSensitivity).clamp (value);
            session.updateSettings ([v] (DetectionSettings& d) { d.essSensitivity = v; });
            break;
        }
        case ParamId::BreathSens:
        {
            const float v = parameters::fractionsOf (parameters::breathSensitivity).clamp (value);
            session.updateSettings ([v] (DetectionSettings& d) { d.breathSensitivity = v; });
            break;
        }
        case ParamId::Output:
            session.setOutputMode ((Label) (std::isnan (value) ? 0L : juce::jlimit ((long) parameters::output.minimum, (long) parameters::output.maximum, std::lround (value))));
            break;
        case ParamId::EssPad:
        {
            const float v = parameters::essExtendMs.clamp (value);
            session.updateSettings ([v] (DetectionSettings& d) { d.essPadMs = v; });
            break;
        }
        case ParamId::BreathPad:
        {
            const float v = parameters::breathExtendMs.clamp (value);
            session.updateSettings ([v] (DetectionSettings& d) { d.breathPadMs = v; });
            break;
        }
        default:
            break;
    }
}

void MainView::userChangedSolo (Label stem)
{
    if (stem == Label::ESS && essHeader.getToggleState())
        breathHeader.setToggleState (false, juce::dontSendNotification);
    else if (stem == Label::BREATH && breathHeader.getToggleState())
        essHeader.setToggleState (false, juce::dontSendNotification);

    essHeader.setButtonText (essHeader.getToggleState() ? "SOLO" : "ESS");
    breathHeader.setButtonText (breathHeader.getToggleState() ? "SOLO" : "BREATH");

    for (auto* header : { &essHeader, &breathHeader })
        if (! header->getToggleState())
        {
            header->getProperties().remove (Prop::pulse);
            repaintWithGlow (*header);
        }

    player.setListen (essHeader.getToggleState() ? (int) Label::ESS
                      : breathHeader.getToggleState() ? (int) Label::BREATH
                                                      : -1);
}

void MainView::seekTo (int64_t sample)
{
    player.seek (sample);
    waveform.setPlayhead (sample, player.isPlaying());
}

void MainView::pinRangeChanged (int pinIndex, int64_t start, int64_t end)
{
    if (session.setPinRange (pinIndex, start, end))
        setStatus ("Fixed range adjusted: " + formatTime (secondsOf (start)) + " - " + formatTime (secondsOf (end)));
}

void MainView::teachRange (Label label, int64_t start, int64_t end)
{
    if (session.teach (label, start, end, false))
    {
        const juce::String name = label == Label::VOICE ? juce::String ("NEITHER") : juce::String (labelName (label));
        setStatus ("Fixed " + name + ": " + formatTime (secondsOf (end - start)) + "   (press LEARN to adapt similar sounds)");
    }
    else
    {
        setStatus ("That range is too short.");
    }
}

void MainView::resetPressed()
{
    session.clearCalibration();
    setStatus ("Reset: fixed ranges and learned examples cleared.");
}

void MainView::learnPressed()
{
    const auto before = session.segmentation();
    const int bE = countOf (before, Label::ESS), bB = countOf (before, Label::BREATH);
    const int n = session.learnFromPins();
    const auto after = session.segmentation();
    const int aE = countOf (after, Label::ESS), aB = countOf (after, Label::BREATH);

    if (n > 0)
        setStatus ("Learned " + juce::String (n) + " range" + (n == 1 ? "" : "s")
                   + "   similar sounds adapted: ESS " + juce::String (bE) + " > " + juce::String (aE)
                   + ", BREATH " + juce::String (bB) + " > " + juce::String (aB));
    else if (examplesFull())
        setStatus ("LEARN has reached its limit of " + juce::String (Session::maxSessionExamples)
                   + " taught examples: RESET clears them.");
    else
        setStatus ("Nothing new to learn: fix a range on the waveform first.");
}

bool MainView::examplesFull() const
{
    // The limit stops only a fixed range that would need an example of its own.
    const auto calibration = session.calibration();
    if ((int) calibration.examples.size() < Session::maxSessionExamples)
        return false;

    for (const auto& pin : calibration.pins)
        if (! pin.learned)
            return true;
    return false;
}

void MainView::startSplit()
{
    const auto helper = SplitRunner::findHelper();
    if (helper == juce::File())
    {
        setStatus ("The split helper is missing from this installation.");
        return;
    }

    SplitRunner::Options options;
    options.splitEss = true;
    options.splitBreath = true;
    options.rename = true;
    options.toTracks = prefs.splitToTracks();
    options.dryRun = false;

    // The regions go with the rate and length of the capture they were found
    // in, so both are taken together. The origin belongs to the capture this
    // editor shows. The host may have published a newer one whose change
    // message has not arrived yet; its regions are the ones split, so the old
    // capture's place in the timeline must not go with them (the helper then
    // uses the selection start).
    const auto [capture, segmentation] = session.snapshot();
    const bool originIsThisCapture = capture == cachedCapture;
    options.offsetSamples = originIsThisCapture ? originStart : -1;
    options.sourceTrack = originIsThisCapture ? originName : juce::String();

    if (splitRunner.start (capture, segmentation, helper, options))
    {
        runningSplit = SplitSummary { countOf (segmentation, Label::ESS), countOf (segmentation, Label::BREATH), options.toTracks };
        splitState = SplitState::running;
        splitButton.setButtonText ("SPLITTING");
        setEnabledKeepingKeyboard (splitButton, false);
        setStatus ("Connecting to Pro Tools...");
    }
    else
    {
        setStatus ("Could not start the split.");
    }
}

void MainView::splitFinished (bool success)
{
    // A split that did not succeed has already said why: the runner's last
    // text is a failure text on every such end, so the status stays.
    splitState = SplitState::idle;
    splitButton.setButtonText ("SPLIT");
    splitButton.setEnabled (cachedCapture != nullptr);

    // The card counts what the split was sent and names the mode it used; a
    // notice without a split started here tells what the editor shows now.
    const auto summary = runningSplit.value_or (SplitSummary { countOf (cachedSegmentation, Label::ESS),
                                                               countOf (cachedSegmentation, Label::BREATH),
                                                               prefs.splitToTracks() });
    runningSplit.reset();

    if (success)
    {
        doneOverlay.show ("DONE", juce::String (summary.essRegions) + " ESS" + separator() + juce::String (summary.breathRegions)
                                      + " BREATH" + separator() + (summary.toTracks ? "on their own tracks" : "cut in place"));
    }
}

//==============================================================================
void MainView::timerCallback()
{
    // Solo pulse.
    if (essHeader.getToggleState() || breathHeader.getToggleState())
    {
        const float pulse = wave (1.6);
        for (auto* header : { &essHeader, &breathHeader })
            if (header->getToggleState())
            {
                header->getProperties().set (Prop::pulse, (double) pulse);
                repaintWithGlow (*header);
            }
    }

    // The slower animations, every third tick and only on screen.
    ++tickCount;
    const bool animationTick = (tickCount % 3 == 0) && isShowing();
    if (animationTick && tipsButton.isVisible() && ! tipsOverlay.isVisible())
    {
        tipsButton.getProperties().set (Prop::beacon, (double) wave (2.4));
        repaintWithGlow (tipsButton);
    }
    if (animationTick && learnButton.isEnabled())
    {
        learnButton.getProperties().set (Prop::invite, (double) wave (1.6));
        repaintWithGlow (learnButton);
    }

    // End of playback.
    const bool playing = player.isPlaying();
    if (playing && player.hasFinished())
        player.stop();

    // Playhead: the host's preview while it runs, else the player's.
    const auto pos = player.position();
    const auto previewAt = session.previewPosition();
    const bool follow = previewAt >= 0 && session.previewing();
    int64_t playhead = pos;
    if (follow)
    {
        if (! followingPreview && player.isPlaying())
            player.stop();
        playhead = previewAt;
    }
    followingPreview = follow;
    waveform.setPlayhead (playhead, playing || follow);

    // Time display.
    if (cachedCapture != nullptr)
    {
        const double rate = cachedCapture->sampleRate;
        const double at = rate > 0.0 ? (double) playhead / rate : 0.0;
        timeLabel.setText (formatTime (at) + "  /  " + formatTime (lengthSeconds (*cachedCapture)), juce::dontSendNotification);
    }
    else
    {
        timeLabel.setText ({}, juce::dontSendNotification);
    }

    // PLAY follows the player.
    const bool nowPlaying = player.isPlaying();
    if (nowPlaying != playButton.getToggleState())
    {
        playButton.setToggleState (nowPlaying, juce::dontSendNotification);
        playButton.getProperties().set (Prop::icon, nowPlaying ? "stop" : "play");
        playButton.repaint();
    }
}

bool MainView::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        togglePlayback();
        return true;
    }
    if (key == juce::KeyPress::escapeKey && drawer != nullptr)
    {
        closeSettings();
        return true;
    }
    return false;
}

void MainView::focusGained (FocusChangeType)
{
    // The window hands the keyboard to the editor itself when it gains the
    // focus without knowing who had it last (a press on the resize corner, or
    // the first click after the window was shown). While the tips are open
    // their keys must keep working: Escape closes them, the arrows page.
    if (tipsOverlay.isVisible())
        tipsOverlay.grabKeyboardFocus();
}

void MainView::togglePlayback()
{
    // Without an output device the transport would count as playing for
    // good, at 0:00.000 and silent.
    if (! player.isPlaying() && ! player.hasOutputDevice())
    {
        setStatus ("Audio device: " + juce::String (Player::noDeviceText));
        return;
    }

    player.toggle();
}

void MainView::openTips()
{
    tipsOverlay.open (tipsButton.getBounds(), tipsCardBounds (getWidth(), getHeight()));
}

void MainView::resized()
{
    const int w = getWidth(), h = getHeight();
    canvas.setBounds (getLocalBounds());
    regenerateGrain();
    layoutCanvas();
    prefs.setUiSize (w, h);
    resizeCorner.setBounds (w - 16, h - 16, 16, 16);
    if (onSizeChange)
        onSizeChange (w, h);
}

void MainView::setCaptureHandler (std::function<void()> handler)
{
    captureHandler = std::move (handler);
    captureButton.setVisible (captureHandler != nullptr);
    layoutCanvas();
}

void MainView::setTooltipsEnabled (bool enabled)
{
    if (enabled && tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 600);
    else if (! enabled)
        tooltipWindow.reset();
}

void MainView::showSettings (bool open)
{
    if (! open)
    {
        closeSettings();
        return;
    }

    juce::Component::SafePointer<MainView> self (this);
    drawer = std::make_unique<SettingsDrawer> (
        player.deviceManager, prefs.showTips(), prefs.showTooltips(),
        [this] (bool on)
        {
            setPreference (Prefs::showTipsKey, on);
            tipsButton.setVisible (on);
            tipsButton.getProperties().remove (Prop::beacon);
            layoutCanvas();
            canvas.repaint();
        },
        [this] (bool on)
        {
            setPreference (Prefs::showTooltipsKey, on);
            setTooltipsEnabled (on);
        },
        [self]
        {
            // Never destroyed inside its own click handling.
            juce::MessageManager::callAsync ([self]
            {
                if (auto* view = self.getComponent())
                    view->closeSettings();
            });
        });

    canvas.addAndMakeVisible (*drawer);
    drawer->setBounds (0, 44, getWidth(), juce::jmax (getHeight() - 44, 0));
    drawer->toFront (false);
    if (drawer->isShowing())
        drawer->grabKeyboardFocus();
}

void MainView::closeSettings()
{
    const bool drawerHadKeyboard = drawer != nullptr && drawer->hasKeyboardFocus (true);
    drawer.reset();
    // The keyboard leaves with the drawer; tips open under it take it back,
    // else the gear that opened the drawer does.
    if (tipsOverlay.isShowing())
        tipsOverlay.grabKeyboardFocus();
    else if (drawerHadKeyboard)
        keepKeyboardAfterClosing (gearButton);
}

void MainView::keepKeyboardAfterClosing (juce::Component& opener)
{
    // JUCE would leave the keyboard with nobody: Tab then moves nothing.
    if (opener.isShowing() && opener.isEnabled())
        opener.grabKeyboardFocus();
    else if (isShowing())
        grabKeyboardFocus();
    else
        giveAwayKeyboardFocus();
}

void MainView::setEnabledKeepingKeyboard (juce::Component& control, bool enabled)
{
    // A control that goes disabled while it holds the keyboard (LEARN once
    // everything is learned, RESET once it cleared, SPLIT while it runs)
    // hands it on to the next control, as Tab would: JUCE leaves it with
    // nobody, so a keyboard user could no longer reach anything.
    if (! enabled && control.isEnabled() && control.hasKeyboardFocus (true))
    {
        control.moveKeyboardFocusToSibling (true);
        if (control.hasKeyboardFocus (true) && isShowing())
            grabKeyboardFocus();
    }
    control.setEnabled (enabled);
}

//==============================================================================
juce::Rectangle<int> MainView::tipsCardBounds (int W, int H)
{
    const int cw = juce::jmin (W, 1132) - 32;
    const int ch = juce::jmin (H, 824) - 64;
    const int areaW = juce::jmax (W - 32, 0), areaH = juce::jmax (H - 80, 0);
    return { 16 + (areaW - cw) / 2, 64 + (areaH - ch) / 2, cw, ch };
}

void MainView::layoutCanvas()
{
    const int W = getWidth(), H = getHeight();

    // Title bar, right to left from the gear.
    gearButton.setBounds (W - 36, 10, 24, 24);
    int edge = W - 48;
    for (auto& button : titleButtons)
    {
        edge -= 78;
        button->setBounds (edge, 12, 72, 20);
    }
    if (tipsButton.isVisible())
    {
        edge -= 190;
        tipsButton.setBounds (edge, 10, 182, 24);
    }

    // The tips card, once the opening animation has grown past its start.
    if (tipsOverlay.isVisible() && tipsOverlay.getWidth() >= 201)
        tipsOverlay.setBounds (tipsCardBounds (W, H));

    // Waveform and the detection column.
    waveform.setBounds (16, 60, W - 168, H - 238);
    essHeader.setBounds (W - 136, 60, 56, 22);
    essSensSlider.setBounds (W - 136, 86, 56, H - 264);
    breathHeader.setBounds (W - 72, 60, 56, 22);
    breathSensSlider.setBounds (W - 72, 86, 56, H - 264);

    // DETECT row.
    detectCaption.setBounds (16, H - 170, 200, 16);
    extendCaption.setBounds (16, H - 150, 44, 24);
    essExtendCaption.setBounds (62, H - 150, 32, 24);
    essExtendSlider.setBounds (96, H - 150, 168, 24);
    breathExtendCaption.setBounds (272, H - 150, 44, 24);
    breathExtendSlider.setBounds (318, H - 150, 168, 24);
    resetButton.setBounds (W - 88, H - 150, 72, 24);
    amountSlider.setBounds (W - 258, H - 150, 162, 24);
    amountCaption.setBounds (W - 304, H - 150, 44, 24);
    learnButton.setBounds (W - 384, H - 150, 72, 24);
    learnedLabel.setBounds (W - 384, H - 170, 368, 16);
    learnedLabel.setJustificationType (juce::Justification::centredRight);

    // MONITOR row.
    monitorCaption.setBounds (16, H - 124, 200, 16);
    playButton.setBounds (16, H - 104, 40, 24);
    volCaption.setBounds (64, H - 104, 34, 24);
    volSlider.setBounds (98, H - 104, 320, 24);
    timeLabel.setBounds (426, H - 104, 150, 24);

    // CAPTURE / SPLIT row.
    captureRowCaption.setBounds (16, H - 78, 200, 16);
    outputCaption.setBounds (16, H - 58, 120, 24);
    voiceOutButton.setBounds (136, H - 58, 76, 24);
    essOutButton.setBounds (218, H - 58, 76, 24);
    breathOutButton.setBounds (300, H - 58, 76, 24);
    splitButton.setBounds (W - 132, H - 58, 110, 24);
    threeTracksButton.setBounds (splitButton.getX() - 96, H - 58, 88, 24);
    sameTrackButton.setBounds (threeTracksButton.getX() - 94, H - 58, 92, 24);

    // The frame behind the split controls, and CAPTURE left of it.
    splitFrame = { sameTrackButton.getX() - 6, H - 64, splitButton.getRight() - sameTrackButton.getX() + 12, 36 };
    captureButton.setBounds (sameTrackButton.getX() - 122, H - 58, 100, 24);

    // The info line fills the title bar between the wordmark and the
    // buttons; the DONE card covers the waveform.
    infoLabel.setBounds (300, 12, juce::jmax (edge, 308) - 308, 20);
    doneOverlay.setBounds (waveform.getBounds());
    infoLabel.setJustificationType (juce::Justification::centredRight);

    // Footer.
    makerLabel.setBounds (16, H - 22, 120, 18);
    versionLabel.setBounds (W - 216, H - 22, 200, 18);
    statusLabel.setBounds (140, H - 22, versionLabel.getX() - 152, 18);

    // The drawer covers everything below the title bar.
    if (drawer != nullptr)
        drawer->setBounds (0, 44, W, juce::jmax (H - 44, 0));
}

void MainView::regenerateGrain()
{
    if (grain.isValid())
        return;

    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Random random (24301);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const float r = random.nextFloat();
            image.setPixelAt (x, y, r > 0.5f ? juce::Colours::white.withAlpha ((r - 0.5f) * 0.12f)
                                             : juce::Colours::black.withAlpha ((0.5f - r) * 0.18f));
        }
    grain = image;
}

void MainView::paint (juce::Graphics& g)
{
    g.fillAll (Theme::paper);
}

void MainView::paintWordmark (juce::Graphics& g, juce::Rectangle<int> area, juce::Justification justification)
{
    juce::ColourGradient grad (Theme::accentBright, 0.0f, (float) area.getY(), Theme::accentDeep, 0.0f, (float) area.getBottom(), false);
    grad.addColour (0.52, Theme::accent);
    g.setGradientFill (grad);
    g.setFont (Theme::sans (17.0f, true).withExtraKerningFactor (0.16f));
    g.drawText ("TALVERO", area, justification, false);
}

void MainView::paintCanvas (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const juce::Rectangle<int> area (0, 0, W, H);

    // Background gradient.
    g.setGradientFill (juce::ColourGradient (Theme::paperBright, 0.0f, 0.0f, Theme::paper, 0.0f, (float) H, false));
    g.fillRect (area);

    // Accent glow from above the title bar.
    const float cx = (float) (W / 2);
    g.setGradientFill (juce::ColourGradient (Theme::accent.withAlpha (0.06f), cx, -40.0f,
                                             Theme::accent.withAlpha (0.0f), cx, 0.6f * (float) H, true));
    g.fillRect (area);

    // Grain.
    if (grain.isValid())
    {
        g.setTiledImageFill (grain, 0, 0, 1.0f);
        g.fillRect (area);
    }

    // Title bar, wordmark, footer line.
    g.setColour (Theme::panel);
    g.fillRect (0, 0, W, 44);
    g.setColour (Theme::line);
    g.drawHorizontalLine (44, 0.0f, (float) W);
    paintWordmark (g, { 20, 0, 320, 44 }, juce::Justification::centredLeft);
    g.setColour (Theme::line);
    g.drawHorizontalLine (H - 26, 16.0f, (float) (W - 16));

    // Frame behind the split controls.
    if (splitFrame.getWidth() > 0 && splitFrame.getHeight() > 0)
    {
        const auto frame = splitFrame.toFloat();
        g.setColour (Theme::well.withAlpha (0.55f));
        g.fillRoundedRectangle (frame, 8.0f);
        g.setColour (Theme::line);
        g.drawRoundedRectangle (frame.getX() + 0.5f, frame.getY() + 0.5f, juce::jmax (0.0f, frame.getWidth() - 1.0f),
                                juce::jmax (0.0f, frame.getHeight() - 1.0f), 8.0f, 1.0f);
    }

    const auto glow = [&g] (juce::Component& c, juce::Colour colour, int radius)
    {
        juce::DropShadow (colour, radius, {}).drawForRectangle (g, c.getBounds());
    };

    // TIPS beacon.
    if (tipsButton.isVisible() && tipsButton.getProperties().contains (Prop::beacon))
    {
        const float b = (float) tipsButton.getProperties()[Prop::beacon];
        glow (tipsButton, Theme::accent.withAlpha (0.1f + 0.35f * b), 24);
        glow (tipsButton, Theme::accentBright.withAlpha (0.1f + 0.3f * b), 9);
    }

    // LEARN invitation, else its lit glow.
    if (learnButton.getProperties().contains (Prop::invite))
    {
        const float v = (float) learnButton.getProperties()[Prop::invite];
        glow (learnButton, Theme::accent.withAlpha (0.08f + 0.3f * v), 20);
        glow (learnButton, Theme::accentBright.withAlpha (0.08f + 0.22f * v), 8);
    }
    else if ((bool) learnButton.getProperties()[Prop::lit])
    {
        glow (learnButton, Theme::accent.withAlpha (0.16f), 14);
    }

    // Solo pulse.
    for (auto* header : { &essHeader, &breathHeader })
        if (header->getToggleState() && header->getProperties().contains (Prop::pulse))
        {
            const float p = (float) header->getProperties()[Prop::pulse];
            glow (*header, juce::Colours::white.withAlpha (0.18f + 0.42f * p), 26);
            glow (*header, juce::Colours::white.withAlpha (0.2f + 0.5f * p), 10);
        }
}

} // namespace tv
