#pragma once

// The editor window: every control of the editor, the waveform view, the
// in-editor player, the split runner, the tips overlay, the DONE card, the
// settings drawer and the per-user preferences. It borrows the instance's
// session, re-reads all of it on every change message, and writes the user's
// edits back into it (reporting the values that host parameters mirror
// through onParamChange).

#include "editor/Player.h"
#include "editor/Prefs.h"
#include "editor/SettingsDrawer.h"
#include "editor/SplitRunner.h"
#include "editor/TVLookAndFeel.h"
#include "editor/TipsOverlay.h"
#include "editor/WaveformView.h"
#include "engine/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tv
{

// The host parameters that the editor reports user changes for. The numbers are
// the editor's own and fixed: they are not the order in which the host creates
// its parameters (TV_ParameterID in plugin/TV_Parameters.h: EssSens, BreathSens,
// EssPad, BreathPad, Output); the editor host maps one to the other.
enum class ParamId : int32_t
{
    EssSens = 0,      // "EssSens": fraction 0..1
    BreathSens = 1,   // "BreathSens": fraction 0..1
    Output = 2,       // "Output": the stem's label number as a float
    EssPad = 3,       // "EssPad": milliseconds
    BreathPad = 4,    // "BreathPad": milliseconds
};

class MainView : public juce::Component,
                 private juce::ChangeListener,
                 private juce::Timer
{
public:
    // Full-size child that holds every widget and paints the background.
    class ZoomCanvas : public juce::Component
    {
    public:
        ~ZoomCanvas() override;
        void paint (juce::Graphics&) override;

        std::function<void (juce::Graphics&)> paintFn;
    };

    // The card shown over the waveform after a successful split; fades by itself.
    class DoneOverlay : public juce::Component, private juce::Timer
    {
    public:
        ~DoneOverlay() override;
        void show (const juce::String& title, const juce::String& detail);
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        const juce::String& getTitle() const noexcept    { return title; }
        const juce::String& getDetail() const noexcept   { return detail; }
        // How long the card stays before it starts to fade, while that wait runs (else 0).
        int pendingHoldMs() const noexcept               { return isTimerRunning() ? getTimerInterval() : 0; }

    private:
        void timerCallback() override;

        juce::String title, detail;
    };

    // Size limits of the editor (kept with the stored size that they clamp).
    static constexpr int minWidth = Prefs::minWidth, minHeight = Prefs::minHeight;
    static constexpr int maxWidth = Prefs::maxWidth, maxHeight = Prefs::maxHeight;

    // Must run on the message thread; the session must outlive the editor.
    explicit MainView (Session& session);
    ~MainView() override;

    //--- For the editor host -------------------------------------------------
    std::function<void (ParamId, float)> onParamChange;
    std::function<void (int width, int height)> onSizeChange;

    // Sets the footer status text (without notification).
    void setStatus (const juce::String& text);

    // Shows that a capture pass is under way; the first re-read after the
    // pass has ended replaces it ("Captured.", or nothing without a capture).
    void showCapturing();
    static constexpr const char* capturingText = "Capturing selection...";

    // Installs the capture handler; CAPTURE shows exactly while one is set.
    void setCaptureHandler (std::function<void()> handler);

    // Creates (600 ms delay) or destroys the tooltip window; preferences untouched.
    void setTooltipsEnabled (bool enabled);

    //--- Session and user actions --------------------------------------------
    // Re-reads the whole session into the controls without reporting anything.
    void syncFromSession();
    void userChangedSensitivity();
    void userChangedSolo (Label stem);
    void userChangedOutput (Label stem);
    void setParamFromHost (ParamId id, float value);
    void startSplit();
    // PLAY and the space key: stops, or plays when an output device can be heard.
    void togglePlayback();
    void openTips();
    void showSettings (bool open);
    // Destroys the settings drawer.
    void closeSettings();

    //--- Layout and painting ---------------------------------------------------
    void layoutCanvas();
    void regenerateGrain();
    void paintCanvas (juce::Graphics&);
    void paintWordmark (juce::Graphics&, juce::Rectangle<int> area, juce::Justification justification);

    // The tips card for an editor of this size.
    static juce::Rectangle<int> tipsCardBounds (int width, int height);

    //--- Widget helpers --------------------------------------------------------
    void styleSlider (juce::Slider&);
    void stylePadSlider (juce::Slider&, double resetValue);
    void styleCaption (juce::Label&, const juce::String& text);
    void styleToggle (juce::TextButton&, int radioGroup);
    juce::TextButton& addTitleButton (const juce::String& text);

    //--- Component ---------------------------------------------------------------
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    // Passes the keyboard on to the open tips (see MainView.cpp).
    void focusGained (FocusChangeType) override;
    void resized() override;

    // The 30 Hz tick (public so that it can be driven directly).
    void timerCallback() override;

    //--- State, for checks -------------------------------------------------------
    juce::Rectangle<int> getSplitFrame() const noexcept   { return splitFrame; }
    int64_t getOriginStart() const noexcept               { return originStart; }
    int64_t getOriginLength() const noexcept              { return originLength; }
    const juce::String& getOriginName() const noexcept    { return originName; }
    int32_t getTickCount() const noexcept                 { return tickCount; }
    bool isFollowingPreview() const noexcept              { return followingPreview; }
    const juce::Image& getGrain() const noexcept          { return grain; }
    bool hasCaptureHandler() const noexcept               { return captureHandler != nullptr; }
    bool isSplitRunning() const noexcept                  { return splitState == SplitState::running; }

    // Stores the answer of a selection-origin query for the queried capture;
    // ignored when another capture is shown by then.
    void handleOriginAnswer (const std::shared_ptr<const CapturedAudio>& queried,
                             long long in, long long out, const juce::String& track);

    // Split runner notices (also wired to the runner's callbacks).
    void splitFinished (bool success);

    // The separator that editor texts join their parts with: "  ·  ".
    static juce::String separator();

    // Hash of the pins as handed to the waveform view.
    static int64_t pinHashOf (const std::vector<Pin>& pins);

    // The members, in this order (it fixes the order of destruction). The
    // editor owns all of them except the session.
private:
    Session& session;

public:
    Prefs prefs;
    TVLookAndFeel lookAndFeel;
    Player player;
    ZoomCanvas canvas;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizeCorner { this, &constrainer };
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    WaveformView waveform;
    SplitRunner splitRunner;

    juce::Slider essSensSlider, breathSensSlider, essExtendSlider, breathExtendSlider, volSlider, amountSlider;

    juce::Label extendCaption, essExtendCaption, breathExtendCaption, outputCaption, volCaption, amountCaption,
                monitorCaption, detectCaption, captureRowCaption, timeLabel, infoLabel, learnedLabel, statusLabel,
                versionLabel, makerLabel;

    juce::TextButton captureButton { "CAPTURE" }, playButton { "PLAY" }, splitButton { "SPLIT" },
                     essHeader { "ESS" }, breathHeader { "BREATH" },
                     voiceOutButton { "VOICE" }, essOutButton { "ESS" }, breathOutButton { "BREATH" },
                     resetButton { "RESET" }, learnButton { "LEARN" },
                     sameTrackButton { "SAME TRACK" }, threeTracksButton { "3 TRACKS" };

    juce::ImageButton gearButton;
    juce::TextButton tipsButton { "PRO TOOLS COLOR TIPS" };
    TipsOverlay tipsOverlay;
    DoneOverlay doneOverlay;
    std::vector<std::unique_ptr<juce::TextButton>> titleButtons;
    std::unique_ptr<SettingsDrawer> drawer;

private:
    std::function<void()> captureHandler;
    std::shared_ptr<const CapturedAudio> cachedCapture;
    std::shared_ptr<const Segmentation> cachedSegmentation;
    juce::Rectangle<int> splitFrame;
    int64_t originStart = -1;
    int64_t originLength = -1;
    juce::String originName;

public:
    // Set by the editor host: from then on every new capture is followed by a
    // selection-origin query.
    bool originCheckEnabled = false;

private:
    // What the status line stands for, kept beside its text so that no
    // decision reads the text back.
    enum class StatusKind { message, capturing };
    StatusKind statusKind = StatusKind::message;

    // SPLIT is running from a start that the runner accepted until that
    // split's finished notice, else idle.
    enum class SplitState { idle, running };
    SplitState splitState = SplitState::idle;

    // What the running split was sent, for its DONE card: the user may teach,
    // move a slider or choose the other mode while it runs.
    struct SplitSummary
    {
        int essRegions = 0;
        int breathRegions = 0;
        bool toTracks = false;
    };
    std::optional<SplitSummary> runningSplit;

    DetectionSettings cachedSettings;
    // What the four detection sliders (ESS and BREATH sensitivity, ESS and
    // BREATH extend) showed after the last re-read or user change. A slider
    // shows a value between its steps at the nearest step, so only a slider
    // that differs from this has been moved by the user.
    std::array<double, 4> shownDetectionValues {};
    std::array<double, 4> detectionSliderValues() const;
    int64_t pinHash = -1;
    int32_t tickCount = 0;
    bool followingPreview = false;
    juce::Image grain;
    bool syncing = false;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The steps of construction, in the order the constructor takes them: the
    // controls are added in the order that gives their z-order.
    void addWaveform();
    void addDetectionSliders();
    void addCaptions();
    void addCaptureButton();
    void addAmountSlider();
    void addVolumeSlider();
    void addPlayButton();
    void addSoloHeaders();
    void addOutputButtons();
    void addSplitControls();
    void addTeachControls();
    void addTextLabels();
    void addTips();
    void addGearButton();
    void wireSplitRunner();
    void moveChildrenOntoCanvas();
    void addResizeCorner();
    void followSession();

    // Actions of the controls and the waveform.
    void amountChanged();
    void volumeChanged();
    void splitModeChosen (bool toTracks);
    void resetPressed();
    void learnPressed();
    // Whether the taught examples are full while a fixed range waits to be learned.
    bool examplesFull() const;
    // A linear slider with an editable text box, added to the editor.
    void styleLinearSlider (juce::Slider&, juce::Slider::SliderStyle, juce::Slider::TextEntryBoxPosition, int boxWidth,
                            juce::Range<double> range, double step, const juce::String& suffix, double resetValue);
    void seekTo (int64_t sample);
    void pinRangeChanged (int pinIndex, int64_t start, int64_t end);
    void teachRange (Label label, int64_t start, int64_t end);
    void startOriginQuery (const std::shared_ptr<const CapturedAudio>& capture);

    // Seconds of a sample count at the shown capture's rate (48000 without one).
    double secondsOf (int64_t samples) const noexcept;
    void setPreference (const juce::String& key, const juce::var& value);
    // Gives the keyboard to the control that opened a closing panel (the
    // editor itself when that control is gone), never to nobody.
    void keepKeyboardAfterClosing (juce::Component& opener);
    // Enables or disables a control; one that is disabled while it holds the
    // keyboard first hands it on to the next control.
    void setEnabledKeepingKeyboard (juce::Component& control, bool enabled);
    // Repaints a button and the canvas around it, where its glow is drawn.
    void repaintWithGlow (juce::Component& button);
    juce::String infoLine() const;

    // The focus ring that the look-and-feel draws: shown once Tab or
    // shift-Tab reaches the editor (the open tips card, which keeps its own
    // Tab, included) and hidden at any mouse press in it, so that it follows
    // the keyboard only while the user moves it by keyboard. Repaints the
    // control that gains the keyboard and the one that loses it (JUCE
    // repaints only its buttons on a focus change, not its sliders), and the
    // holder when the ring comes or goes.
    struct FocusRing : juce::FocusChangeListener, juce::KeyListener, juce::MouseListener
    {
        explicit FocusRing (MainView& editorToWatch);
        ~FocusRing() override;
        void globalFocusChanged (juce::Component* focused) override;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        void mouseDown (const juce::MouseEvent&) override;
        void show (bool shown);

        MainView& editor;
        juce::Component::SafePointer<juce::Component> last;
    };
    FocusRing focusRing { *this };

    JUCE_DECLARE_NON_COPYABLE (MainView)
};

} // namespace tv
