/*
 * Runs the editor's main view against a real session in a temporary home folder, checking its
 * widgets, layout, stored preferences, status texts, playback timer and split runs. Each test
 * calls build() first, which creates the view and records every parameter it reports into
 * `reports`. `capture()` loads a made-up take and then makes the view re-read the session. Button
 * clicks are delivered asynchronously by JUCE, so most clicks are followed by
 * `tvtest::pumpMessages()` before anything is checked. Tests that need the external split helper
 * skip themselves when `SplitRunner::findHelper()` finds none.
 */
#include "EditorTestSupport.h"

#include "editor/MainView.h"
#include "editor/Prefs.h"
#include "editor/Theme.h"
#include "engine/GainEnvelope.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>
#include <tuple>

namespace
{
using tv::Label;
using tv::MainView;
using tv::ParamId;

// Default capture rate. Sample positions in the expectations come from it: for example 480000
// samples are 10 s and 12000 samples are 0.25 s.
constexpr double rate = 48000.0;

// A made-up vocal take: tone phrases, hiss bursts and soft noise between them.
std::shared_ptr<const tv::CapturedAudio> makeTake (double seconds, int channels = 1, double rate = ::rate)
{
    // Each second of the take repeats one pattern: a two-sine tone for the first 0.55 s, a hiss
    // burst until 0.68 s, then quiet noise. Teaching at 0.60 to 0.66 s therefore lands inside a
    // hiss burst.
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = rate;
    // The length is rounded to whole samples. 3.0 s at 48000 gives 144000 samples, and 7.5 s gives
    // 360000.
    const int n = (int) std::lround (seconds * rate);
    capture->audio.setSize (channels, n);
    // The fixed seed means two takes with the same length and rate hold identical samples. A test
    // can then rebuild a take and compare it with one the session already holds.
    juce::Random random (5);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // Position within the current one-second pattern, used to choose the phase below.
        const double cycle = std::fmod (t, 1.0);
        float v = 0.0f;
        // Tone phase: 180 Hz plus its octave, with a peak of at most 0.6.
        if (cycle < 0.55)
            v = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t)
              + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 360.0 * t);
        else if (cycle < 0.68)
            v = 0.25f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::fabs (std::sin (40.0 * t));
        else
            v = 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        // Every channel gets the same value, so channel 0 of a stereo take matches a mono take of
        // the same length.
        for (int ch = 0; ch < channels; ++ch)
            capture->audio.setSample (ch, i, v);
    }
    return capture;
}

// Writes values through a fresh Prefs object and saves them, so the next MainView constructed in
// the same home folder reads them at start-up.
void writePrefs (const std::function<void (juce::PropertiesFile&)>& write)
{
    tv::Prefs prefs;
    write (*prefs.file);
    prefs.file->saveIfNeeded();
}

// One call of the view's onParamChange callback: the parameter and the value it reported.
struct Reported
{
    ParamId id;
    float value;
    // The value is compared exactly, so an expectation such as 0.6f only passes if the view
    // reports the same float that 60 / 100 produces.
    bool operator== (const Reported& o) const { return id == o.id && value == o.value; }
};

// Lets GoogleTest print the reported pairs when a vector comparison fails.
std::ostream& operator<< (std::ostream& os, const Reported& r)
{
    return os << "(" << (int) r.id << ", " << r.value << ")";
}

// Members are destroyed in reverse order: reports, then view, then session, then home. The
// temporary home therefore outlives everything that might write preferences into it.
struct MainViewTest : ::testing::Test
{
    tvtest::TempHome home;
    tv::Session session;
    std::unique_ptr<MainView> view;
    std::vector<Reported> reports;

    // Must run before capture() and before any use of `view`. The fixture never builds the view by
    // itself, so a test can write preferences before construction.
    void build()
    {
        view = std::make_unique<MainView> (session);
        // Appends every reported change, so tests can assert both what was reported and that
        // nothing was echoed.
        view->onParamChange = [this] (ParamId id, float v) { reports.push_back ({ id, v }); };
    }

    // Loads a take and re-reads it at once, without waiting for the session's change message.
    // Needs build() to have run first.
    void capture (double seconds = 3.0, int channels = 1, double rate = ::rate)
    {
        session.loadCapture (makeTake (seconds, channels, rate));
        view->syncFromSession();
    }

    // Destroys the view while the session is still alive, then drains the message queue so posted
    // callbacks run against live objects.
    void TearDown() override
    {
        view.reset();
        tvtest::pumpMessages();
    }

    // The status line's current text, used by most checks below.
    juce::String status() const { return view->statusLabel.getText(); }
};

//==============================================================================
// Construction

TEST_F (MainViewTest, OpensWithDefaultsWithoutPreferences)
{
    // With no stored preferences the view opens at 960x640 and the amount slider sits at 50, which
    // matches a teach strength of 0.5.
    build();
    EXPECT_EQ (view->getWidth(), 960);
    EXPECT_EQ (view->getHeight(), 640);
    EXPECT_EQ (view->amountSlider.getValue(), 50.0);
    EXPECT_EQ (view->volSlider.getValue(), 0.0);
    EXPECT_TRUE (view->sameTrackButton.getToggleState());
    EXPECT_FALSE (view->threeTracksButton.getToggleState());
    EXPECT_TRUE (view->tipsButton.isVisible());
    EXPECT_NE (view->tooltipWindow, nullptr);
    // CAPTURE stays hidden until a capture handler is installed (see
    // CaptureShowsOnlyWithAHandler).
    EXPECT_FALSE (view->captureButton.isVisible());
    EXPECT_FALSE (view->resizeCorner.isVisible());
    // The resize corner is a direct child of the view, not of the canvas, which is why it is
    // missing from the z-order list below.
    EXPECT_EQ (view->resizeCorner.getParentComponent(), view.get());
    EXPECT_EQ (view->waveform.emptyText, "Press CAPTURE to capture the selection.");
    EXPECT_EQ (session.settings().teachStrength, 0.5f);
    EXPECT_EQ (view->versionLabel.getText(), "TALVERO 1.0.5");
    EXPECT_EQ (view->makerLabel.getText(), "velmorandi");
    EXPECT_EQ (view->outputCaption.getText(), "RENDER OUTPUT");
    EXPECT_EQ (view->captureRowCaption.getText(), "CAPTURE / SPLIT");

    // What a double-click (or alt-click) sets each slider back to.
    const std::pair<juce::Slider*, double> resets[] = {
        { &view->essSensSlider, 50.0 }, { &view->breathSensSlider, 50.0 }, { &view->essExtendSlider, 5.0 },
        { &view->breathExtendSlider, 0.0 }, { &view->amountSlider, 50.0 }, { &view->volSlider, 0.0 }
    };
    // Each slider must return to its listed value on a double-click. The extend sliders use 5 ms
    // and 0 ms rather than the mid value.
    for (auto [slider, value] : resets)
    {
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        EXPECT_EQ (slider->getDoubleClickReturnValue(), value);
    }
    // Volume runs down to -36 dB in 0.5 dB steps. A stored -50 dB is therefore limited to -36 (see
    // StoredPreferencesAreClamped).
    EXPECT_EQ (view->volSlider.getMinimum(), -36.0);
    EXPECT_EQ (view->volSlider.getInterval(), 0.5);
    EXPECT_EQ (view->essExtendSlider.getTextValueSuffix(), " ms");

    // Every widget but the resize corner lives in the canvas, in this z-order.
    const juce::Component* order[] = {
        &view->waveform, &view->essSensSlider, &view->breathSensSlider, &view->essExtendSlider, &view->breathExtendSlider,
        &view->outputCaption, &view->monitorCaption, &view->detectCaption, &view->captureRowCaption,
        &view->extendCaption, &view->essExtendCaption, &view->breathExtendCaption, &view->captureButton,
        &view->amountCaption, &view->amountSlider, &view->volCaption, &view->volSlider, &view->playButton,
        &view->essHeader, &view->breathHeader, &view->voiceOutButton, &view->essOutButton, &view->breathOutButton,
        &view->sameTrackButton, &view->threeTracksButton, &view->splitButton, &view->doneOverlay, &view->resetButton,
        &view->learnedLabel, &view->learnButton, &view->timeLabel, &view->infoLabel, &view->statusLabel,
        &view->versionLabel, &view->makerLabel, &view->tipsButton, &view->tipsOverlay, &view->gearButton
    };
    // The child count is checked first, so that a missing or extra widget fails clearly instead of
    // shifting every index in the loop.
    ASSERT_EQ (view->canvas.getNumChildComponents(), (int) std::size (order));
    for (int i = 0; i < (int) std::size (order); ++i)
        EXPECT_EQ (view->canvas.getChildComponent (i), order[i]) << i;

    // The first resize stored the size.
    view.reset();
    // Destroying the view saves its size, so a new Prefs object sees what the first layout stored.
    tv::Prefs prefs;
    EXPECT_EQ (prefs.file->getIntValue ("uiWidth"), 960);
    EXPECT_EQ (prefs.file->getIntValue ("uiHeight"), 640);
}

TEST_F (MainViewTest, StoredPreferencesAreClamped)
{
    // Every value written here is outside its range or differs from the default, so each one shows
    // whether it was read and limited.
    writePrefs ([] (juce::PropertiesFile& f)
    {
        f.setValue ("uiWidth", 5000);
        f.setValue ("uiHeight", 300);
        f.setValue ("teachStrength", 1.7);
        f.setValue ("playbackDb", -50.0);
        f.setValue ("splitToTracks", true);
        f.setValue ("showTips", false);
        f.setValue ("showTooltips", false);
    });
    build();
    // A width of 5000 is limited to 2400. A height of 300 is raised to 640, which is also the
    // default height.
    EXPECT_EQ (view->getWidth(), 2400);
    EXPECT_EQ (view->getHeight(), 640);
    // Teach strength 1.7 is limited to 1.0, and the amount slider shows it times 100.
    EXPECT_EQ (view->amountSlider.getValue(), 100.0);
    EXPECT_EQ (session.settings().teachStrength, 1.0f);
    EXPECT_EQ (view->volSlider.getValue(), -36.0);
    // The player's gain follows the limited -36 dB: 10^(-36 * 0.05) = 10^-1.8, about 0.0158.
    EXPECT_FLOAT_EQ (view->player.getGain(), std::pow (10.0f, -36.0f * 0.05f));
    EXPECT_TRUE (view->threeTracksButton.getToggleState());
    EXPECT_FALSE (view->tipsButton.isVisible());
    EXPECT_EQ (view->tooltipWindow, nullptr);
    // A hidden TIPS button takes no room in the title bar.
    EXPECT_EQ (view->infoLabel.getBounds(), juce::Rectangle<int> (300, 12, 2044, 20));

    view.reset();
    // A second write with a value below range: -0.2 is limited to 0, which puts the slider at 0.
    writePrefs ([] (juce::PropertiesFile& f) { f.setValue ("teachStrength", -0.2); });
    build();
    EXPECT_EQ (view->amountSlider.getValue(), 0.0);
    EXPECT_EQ (session.settings().teachStrength, 0.0f);
}

TEST_F (MainViewTest, CaptureShowsOnlyWithAHandler)
{
    build();
    int calls = 0;
    // Installing a handler shows the button. The click is only counted after the message queue is
    // pumped, because triggerClick is delivered asynchronously.
    view->setCaptureHandler ([&] { ++calls; });
    EXPECT_TRUE (view->captureButton.isVisible());
    view->captureButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (calls, 1);
    // An empty function counts as no handler and hides the button again.
    view->setCaptureHandler ({});
    EXPECT_FALSE (view->captureButton.isVisible());
    EXPECT_FALSE (view->hasCaptureHandler());
}

//==============================================================================
// Layout

TEST_F (MainViewTest, LayoutAtTheSmallestAndLargestSize)
{
    build();
    using R = juce::Rectangle<int>;
    // Layout at 960x640: the waveform ends at x = 808 and the split frame's right edge is 944,
    // which leaves a 16 px margin.
    EXPECT_EQ (view->waveform.getBounds(), R (16, 60, 792, 402));
    EXPECT_EQ (view->essSensSlider.getHeight(), 376);
    EXPECT_EQ (view->breathSensSlider.getHeight(), 376);
    EXPECT_EQ (view->doneOverlay.getBounds(), view->waveform.getBounds());
    EXPECT_EQ (view->getSplitFrame(), R (632, 576, 312, 36));
    EXPECT_EQ (view->captureButton.getBounds(), R (516, 582, 100, 24));
    // The tips card fills the area from (16, 56) to (width - 16, height - 8): 928x576 at 960x640.
    EXPECT_EQ (MainView::tipsCardBounds (960, 640), R (16, 56, 928, 576));
    EXPECT_EQ (view->tipsButton.getBounds(), R (722, 10, 182, 24));
    // The info label ends 8 px before the TIPS button at 722, so its width is 722 - 8 - 300 = 414.
    EXPECT_EQ (view->infoLabel.getBounds(), R (300, 12, 414, 20));
    EXPECT_EQ (view->gearButton.getBounds(), R (924, 10, 24, 24));
    EXPECT_EQ (view->statusLabel.getBounds(), R (140, 618, 592, 18));
    EXPECT_EQ (view->canvas.getBounds(), R (0, 0, 960, 640));
    EXPECT_EQ (view->resizeCorner.getBounds(), R (944, 624, 16, 16));

    int sizeCalls = 0;
    // The callback must fire exactly once with the new size. It is cleared before the next setSize
    // so the later 960x640 resize does not fail its checks.
    view->onSizeChange = [&] (int w, int h) { ++sizeCalls; EXPECT_EQ (w, 2400); EXPECT_EQ (h, 1500); };
    view->setSize (2400, 1500);
    EXPECT_EQ (sizeCalls, 1);
    view->onSizeChange = nullptr;
    // At 2400x1500 the card area is 2368x1436, so the card is capped at 1100x760 and centred in
    // it: x = 16 + (2368 - 1100) / 2 = 650 and y = 56 + (1436 - 760) / 2 = 394.
    EXPECT_EQ (MainView::tipsCardBounds (2400, 1500), R (650, 394, 1100, 760));
    // The waveform grows by the full size change: 792 + 1440 = 2232 wide and 402 + 860 = 1262
    // high.
    EXPECT_EQ (view->waveform.getBounds(), R (16, 60, 2232, 1262));
    // The split frame keeps its 312x36 size and stays pinned to the bottom-right corner: 2400 - 16
    // - 312 = 2072 and 1500 - 64 = 1436.
    EXPECT_EQ (view->getSplitFrame(), R (2072, 1436, 312, 36));

    // Title buttons go right to left from the gear, TIPS after them.
    view->setSize (960, 640);
    // An extra title button goes between the gear and TIPS: 72 px wide, ending at 906, which is 18
    // px before the gear at 924.
    auto& extra = view->addTitleButton ("HELP");
    EXPECT_EQ (extra.getBounds(), R (834, 12, 72, 20));
    // TIPS moves left by the new button's width plus a 6 px gap (722 - 78 = 644). The info label
    // then ends 8 px before it, at 636.
    EXPECT_EQ (view->tipsButton.getBounds(), R (644, 10, 182, 24));
    EXPECT_EQ (view->infoLabel.getBounds(), R (300, 12, 336, 20));
}

TEST_F (MainViewTest, GrainIsBuiltOnceAndTheSame)
{
    build();
    // The grain image is 256 px wide and is built when the view is constructed.
    const auto first = view->getGrain();
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 256);
    view->setSize (1200, 800);
    // juce::Image equality compares the shared pixel data, so this checks that the resize reused
    // the image rather than rebuilding it.
    EXPECT_TRUE (view->getGrain() == first);   // same image object, not rebuilt

    // The texture follows from the seed alone.
    MainView other (session);
    const auto& second = other.getGrain();
    // Samples 16 pixels along the anti-diagonal, at i = 0, 17, ..., 255.
    for (int i = 0; i < 256; i += 17)
        EXPECT_EQ (first.getPixelAt (i, 255 - i), second.getPixelAt (i, 255 - i));
}

//==============================================================================
// Reported values

TEST_F (MainViewTest, DetectionSlidersReportOnlyWhatDiffersFromTheLastReRead)
{
    build();
    capture();
    // Position 60 on the 0-100 slider is reported and stored as 0.6.
    view->essSensSlider.setValue (60.0, juce::sendNotificationSync);
    EXPECT_EQ (reports, std::vector<Reported> ({ { ParamId::EssSens, 0.6f } }));
    EXPECT_EQ (session.settings().essSensitivity, 0.6f);

    // A host change comes back through the re-read and is not echoed.
    reports.clear();
    // A host change goes straight into the session. The following re-read moves the slider to 20
    // ms but reports nothing, so no value is echoed back to the host.
    view->setParamFromHost (ParamId::EssPad, 20.0f);
    view->syncFromSession();
    EXPECT_EQ (view->essExtendSlider.getValue(), 20.0);
    EXPECT_TRUE (reports.empty());

    view->breathSensSlider.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (reports, std::vector<Reported> ({ { ParamId::BreathSens, 0.3f } }));

    reports.clear();
    // Breath extend is reported in milliseconds, unscaled and signed: -12 stays -12.
    view->breathExtendSlider.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_EQ (reports, std::vector<Reported> ({ { ParamId::BreathPad, -12.0f } }));
    EXPECT_EQ (session.settings().breathPadMs, -12.0f);
}

// A host value between the sliders' steps (automation, a typed value, a saved
// preset) shows on its slider at the nearest step. Moving another slider leaves
// it as the host set it: neither the session nor the host sees it rounded.
TEST_F (MainViewTest, MovingOneSliderLeavesAHostValueBetweenStepsOnAnotherAlone)
{
    build();
    capture();
    // 0.333 and 5.5 ms both fall between slider steps. The sliders show rounded values, but the
    // session keeps the host's exact numbers.
    view->setParamFromHost (ParamId::EssSens, 0.333f);
    view->setParamFromHost (ParamId::EssPad, 5.5f);
    view->syncFromSession();
    reports.clear();

    // Moving the breath slider reports only itself. The exact 0.333 and 5.5 are not replaced by
    // the rounded values the sliders show.
    view->breathSensSlider.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (reports, std::vector<Reported> ({ { ParamId::BreathSens, 0.3f } }));
    EXPECT_EQ (session.settings().essSensitivity, 0.333f);
    EXPECT_EQ (session.settings().essPadMs, 5.5f);
    EXPECT_EQ (session.settings().breathSensitivity, 0.3f);

    // The slider the user moves takes its own value.
    reports.clear();
    // Moving the ESS slider itself replaces 0.333 with the slider's own 0.4, while the ESS pad
    // keeps the host's 5.5.
    view->essSensSlider.setValue (40.0, juce::sendNotificationSync);
    EXPECT_EQ (reports, std::vector<Reported> ({ { ParamId::EssSens, 0.4f } }));
    EXPECT_EQ (session.settings().essSensitivity, 0.4f);
    EXPECT_EQ (session.settings().essPadMs, 5.5f);
}

// What a user types into a slider's box and commits: the whole
// text must be a number (the unit may follow, with or without a blank); a
// number out of range is limited to it, and any other text changes nothing
// and shows the value again.
TEST_F (MainViewTest, TypedValuesCountOnlyAsWholeNumbers)
{
    build();
    capture();
    // Each case states the slider, its value before typing, the committed text and the value
    // expected afterwards. When after equals before, the text must have been rejected.
    struct Case { juce::Slider& slider; double before; const char* typed; double after; };
    const Case cases[] = {
        { view->essSensSlider, 20, "1e9", 100 },
        { view->essSensSlider, 20, "7%", 7 },
        { view->essSensSlider, 20, " +7 % ", 7 },
        { view->essSensSlider, 20, "-0", 0 },
        { view->essSensSlider, 20, "", 20 },
        { view->essSensSlider, 20, "nan", 20 },
        { view->essSensSlider, 20, "5-3", 20 },
        { view->essSensSlider, 20, "0x10", 20 },
        { view->breathExtendSlider, 20, "-1e9", -200 },
        { view->breathExtendSlider, 20, "-12.4ms", -12 },
        { view->breathExtendSlider, 20, "1,5", 20 },
        { view->breathExtendSlider, 20, "-inf", 20 },
        { view->volSlider, -6, "-3.5 dB", -3.5 },
        { view->volSlider, -6, "abc", -6 },
        { view->amountSlider, 20, "", 20 },
    };
    for (const auto& c : cases)
    {
        // Sets the starting value first. Any report that setValue makes is cleared just below, so
        // only what the typed text causes is checked.
        c.slider.setValue (c.before, juce::sendNotificationSync);
        // A copy of the settings before typing, compared afterwards when the text is rejected.
        const auto settings = session.settings();
        reports.clear();

        juce::Label* box = nullptr;
        // The value box is the slider's Label child. If there were several, the last one found
        // would be used.
        for (auto* child : c.slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);
        // Setting the label's text with a synchronous notification runs the same path as the box's
        // editor committing it.
        box->setText (c.typed, juce::sendNotificationSync);   // as the box's editor commits it

        EXPECT_EQ (c.slider.getValue(), c.after) << "typed \"" << c.typed << "\"";
        // Whether accepted or rejected, the box must show the slider's own formatting of the
        // resulting value.
        EXPECT_EQ (box->getText(), c.slider.getTextFromValue (c.after)) << c.typed;
        // A rejected text must neither report a value nor change the session settings.
        if (c.after == c.before)
        {
            EXPECT_TRUE (reports.empty()) << c.typed;
            EXPECT_EQ (session.settings().essSensitivity, settings.essSensitivity) << c.typed;
            EXPECT_EQ (session.settings().breathPadMs, settings.breathPadMs) << c.typed;
            EXPECT_EQ (session.settings().teachStrength, settings.teachStrength) << c.typed;
        }
    }
}

TEST_F (MainViewTest, OutputButtonsReportOnEveryClick)
{
    build();
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        // Counts every change the session broadcasts. The broadcasts arrive asynchronously, so
        // clicks are followed by a pump.
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    session.addChangeListener (&counter);

    view->essOutButton.triggerClick();
    tvtest::pumpMessages();
    view->essOutButton.triggerClick();
    tvtest::pumpMessages();
    // The listener is removed before `counter` goes out of scope, so the session never calls a
    // destroyed listener.
    session.removeChangeListener (&counter);

    // Both clicks report output mode 1, but the session broadcasts only once because the second
    // click does not change the mode.
    EXPECT_EQ (reports, std::vector<Reported> ({ { ParamId::Output, 1.0f }, { ParamId::Output, 1.0f } }));
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (view->essOutButton.getToggleState());
    EXPECT_FALSE (view->voiceOutButton.getToggleState());
}

TEST_F (MainViewTest, HostValuesAreClampedAndRounded)
{
    build();
    struct Case { ParamId id; float value; };
    // Sensitivities are limited to 0..1 and pads to -200..200 ms.
    view->setParamFromHost (ParamId::EssSens, -0.5f);
    EXPECT_EQ (session.settings().essSensitivity, 0.0f);
    view->setParamFromHost (ParamId::BreathSens, 1.7f);
    EXPECT_EQ (session.settings().breathSensitivity, 1.0f);
    view->setParamFromHost (ParamId::EssPad, -500.0f);
    EXPECT_EQ (session.settings().essPadMs, -200.0f);
    view->setParamFromHost (ParamId::BreathPad, 250.0f);
    EXPECT_EQ (session.settings().breathPadMs, 200.0f);

    // Output values are limited to 0..2 and rounded half up: 0.49 gives 0, 0.5 gives 1, 1.5 gives
    // 2, and 7 gives 2.
    const std::pair<float, int> outputs[] = { { 1.5f, 2 }, { 0.49f, 0 }, { 0.5f, 1 }, { -3.0f, 0 }, { 7.0f, 2 } };
    for (auto [value, mode] : outputs)
    {
        view->setParamFromHost (ParamId::Output, value);
        EXPECT_EQ (session.outputMode(), mode) << value;
    }
    // An id outside the known parameters is ignored, and no host change is ever reported back.
    view->setParamFromHost ((ParamId) 9, 1.0f);   // unknown ids do nothing
    EXPECT_TRUE (reports.empty());
}

TEST_F (MainViewTest, AmountAndVolumeStorePreferencesAndReportNothing)
{
    build();
    capture();
    // Amount, volume and the track mode are view preferences, not host parameters, so none of them
    // appears in `reports`.
    view->amountSlider.setValue (80.0, juce::sendNotificationSync);
    view->volSlider.setValue (-6.5, juce::sendNotificationSync);
    view->threeTracksButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (session.settings().teachStrength, 0.8f);
    EXPECT_TRUE (reports.empty());
    // The view saves these preferences when it is destroyed, which is why the file is read only
    // afterwards.
    view.reset();

    tv::Prefs prefs;
    // Compared as float because the file stores a double that was converted from 0.8f.
    EXPECT_FLOAT_EQ ((float) prefs.file->getDoubleValue ("teachStrength"), 0.8f);
    EXPECT_EQ (prefs.file->getDoubleValue ("playbackDb"), -6.5);
    EXPECT_TRUE (prefs.file->getBoolValue ("splitToTracks"));
}

//==============================================================================
// Re-reading the session and status texts

TEST_F (MainViewTest, ReReadAfterCaptureAndInfoLine)
{
    // With no capture, playback, split, the track-mode buttons and reset are all disabled, and the
    // info line is empty.
    build();
    EXPECT_FALSE (view->playButton.isEnabled());
    EXPECT_FALSE (view->splitButton.isEnabled());
    EXPECT_FALSE (view->sameTrackButton.isEnabled());
    EXPECT_FALSE (view->resetButton.isEnabled());
    EXPECT_EQ (view->infoLabel.getText(), "");

    view->showCapturing();
    EXPECT_EQ (status(), "Capturing selection...");
    const auto take = makeTake (7.5, 2);
    // Loading without an explicit re-read: the session's change message runs the re-read when the
    // queue is pumped, and that replaces the capture text with "Captured.".
    session.loadCapture (take);
    tvtest::pumpMessages();   // the change message runs the re-read
    EXPECT_EQ (status(), "Captured.");
    EXPECT_TRUE (view->playButton.isEnabled());
    EXPECT_TRUE (view->splitButton.isEnabled());
    EXPECT_TRUE (view->threeTracksButton.isEnabled());
    // LEARN stays disabled because nothing has been taught on this take yet.
    EXPECT_FALSE (view->learnButton.isEnabled());

    const auto seg = session.segmentation();
    ASSERT_NE (seg, nullptr);
    // The separator's text is checked against its UTF-8 bytes, so a change of source-file encoding
    // cannot alter it unnoticed.
    const auto dot = MainView::separator();
    EXPECT_EQ (dot, juce::String::fromUTF8 ("  \xc2\xb7  "));
    // Info line for 360000 stereo samples at 48 kHz: ESS and BREATH counts, duration 0:07.500,
    // rate, then channel mode.
    EXPECT_EQ (view->infoLabel.getText(), "ESS " + juce::String (seg->count (Label::ESS)) + dot + "BREATH "
                                              + juce::String (seg->count (Label::BREATH)) + dot + "0:07.500" + dot
                                              + "48.0 kHz" + dot + "STEREO");

    // Any other text stays, even one that reads like the pass.
    view->setStatus ("something else");
    view->syncFromSession();
    EXPECT_EQ (status(), "something else");
    view->setStatus ("Capturing selection...");
    view->syncFromSession();
    EXPECT_EQ (status(), "Capturing selection...");
}

// The host's thread may publish the next capture while the editor is still
// taking in the previous one. Whatever the two interleave to, once the editor
// has re-read the session the waveform and the player show the session's
// current segmentation, so SOLO plays the stem of the capture it shows.
TEST_F (MainViewTest, ACaptureArrivingDuringTheReReadOfTheLastOneEndsShowingItsRegions)
{
    build();
    // 240 s of stereo is 11,520,000 samples per channel, long enough that the re-read can overlap
    // the second load on the other thread.
    const auto longTake = makeTake (240.0, 2);   // its re-read takes a while
    const auto shortTake = makeTake (0.5);

    // The interleaving differs from run to run, so the check is repeated to cover more orders.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        SCOPED_TRACE ("attempt " + std::to_string (attempt));
        std::atomic<bool> publishing { true };
        std::thread host ([&] {
            session.loadCapture (longTake);
            session.loadCapture (shortTake);
            publishing = false;
        });
        // Re-reads as often as possible while the other thread publishes, so at least one re-read
        // can run between or during the two loads.
        while (publishing.load())
            view->syncFromSession();
        host.join();
        // Runs any pending change messages, then re-reads once more, so the final state reflects
        // the last published capture.
        tvtest::pumpMessages();
        view->syncFromSession();

        const auto seg = session.segmentation();
        ASSERT_EQ (session.capture(), shortTake);
        ASSERT_NE (seg, nullptr);
        // The waveform must hold the very segmentation object the session now holds, not one from
        // the long take.
        EXPECT_EQ (view->waveform.getSegmentation(), seg);

        // The soloed ESS stem the player gives against the one of the segmentation.
        auto& source = view->player.getSource();
        source.prepareToPlay (512, rate);
        // Solos the ESS stem for this render only. It is switched back to -1 afterwards so the
        // next attempt and the player start unsoloed.
        source.listenStem = (int) Label::ESS;
        source.setNextReadPosition (0);
        const int n = shortTake->audio.getNumSamples();
        juce::AudioBuffer<float> out (1, n);
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        source.listenStem = -1;
        std::vector<float> gains ((size_t) n);
        // Builds the expected ESS gain per sample from the session's segmentation. The rendered
        // output must match input times gain to within 1e-6.
        tv::GainEnvelope (seg).compute (Label::ESS, 0, n, gains.data());
        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (out.getSample (0, i) - shortTake->audio.getSample (0, i) * gains[(size_t) i]));
        EXPECT_LT (worst, 1.0e-6f);
    }
}

TEST_F (MainViewTest, CaptureInProgressAndRefusedCapture)
{
    // A session limited to 48000 samples; a request for 96000 is over that limit.
    tv::Session small (48000);   // at most one second of mono
    auto v = std::make_unique<MainView> (small);

    // A re-read during the pass (say, after a host parameter change) shows the
    // pass; the refusal's text waits for the pass to end.
    small.beginCapture (48000.0, 1, 96000);
    v->syncFromSession();
    EXPECT_EQ (v->statusLabel.getText(), "Capturing selection...");
    // After the pass ends, the first re-read shows the refusal text, and a later re-read leaves it
    // in place.
    small.finishCapture();
    v->syncFromSession();
    // The refusal's text replaces it and then stays.
    EXPECT_TRUE (v->statusLabel.getText().startsWith ("Selection too long to capture")) << v->statusLabel.getText();
    v->syncFromSession();
    EXPECT_TRUE (v->statusLabel.getText().startsWith ("Selection too long to capture"));

    // An empty pass with no capture shown ends with an empty status.
    v->showCapturing();
    // A pass of zero samples with no capture shown leaves the status empty instead of showing the
    // capture text.
    small.beginCapture (48000.0, 1, 0);
    small.finishCapture();
    v->syncFromSession();
    EXPECT_EQ (v->statusLabel.getText(), "");
    // Releases the local view before `small` goes out of scope, while its session is still alive.
    v.reset();
}

TEST_F (MainViewTest, TeachLearnAndResetTexts)
{
    build();
    // Before any capture teaching is refused.
    view->waveform.onTeach (Label::ESS, 0, 12000);
    EXPECT_EQ (status(), "That range is too short.");

    capture();
    // 48000 to 60000 is 12000 samples, 0.250 s at 48 kHz. VOICE is shown to the user as NEITHER.
    view->waveform.onTeach (Label::VOICE, 48000, 60000);
    EXPECT_EQ (status(), "Fixed NEITHER: 0:00.250   (press LEARN to adapt similar sounds)");
    // Ten samples are below the minimum teach length, so this is refused and no second pin is
    // added.
    view->waveform.onTeach (Label::ESS, 100, 110);
    EXPECT_EQ (status(), "That range is too short.");

    view->syncFromSession();
    EXPECT_TRUE (view->learnButton.isEnabled());
    EXPECT_TRUE (view->resetButton.isEnabled());

    // Moving pin 0 to 48000..72000 shows its new range as 1.000 s to 1.500 s.
    view->waveform.onPinRangeChanged (0, 48000, 72000);
    EXPECT_EQ (status(), "Fixed range adjusted: 0:01.000 - 0:01.500");
    view->setStatus ("kept");
    // Index 7 has no pin, so the status stays as it was.
    view->waveform.onPinRangeChanged (7, 0, 100);   // no such pin: nothing
    EXPECT_EQ (status(), "kept");

    // The segmentation is read before and after LEARN, because the status reports both ESS and
    // BREATH counts as "before > after".
    const auto before = session.segmentation();
    view->learnButton.triggerClick();
    tvtest::pumpMessages();
    const auto after = session.segmentation();
    EXPECT_EQ (status(), "Learned 1 range   similar sounds adapted: ESS " + juce::String (before->count (Label::ESS)) + " > "
                             + juce::String (after->count (Label::ESS)) + ", BREATH " + juce::String (before->count (Label::BREATH))
                             + " > " + juce::String (after->count (Label::BREATH)));

    view->syncFromSession();
    // Once the pin has been learned there is nothing new to learn: the button goes dark, reads
    // LEARNED and is marked lit.
    EXPECT_FALSE (view->learnButton.isEnabled());
    EXPECT_EQ (view->learnButton.getButtonText(), "LEARNED");
    EXPECT_TRUE ((bool) view->learnButton.getProperties()["lit"]);
    EXPECT_EQ (view->learnedLabel.getText(), "LEARNED 1");
    // The tooltip counts taught examples per label. The one VOICE pin counts as NEITHER.
    EXPECT_EQ (view->learnedLabel.getTooltip(), "Taught examples: ESS 0, BREATH 0, NEITHER 1");

    // A disabled button ignores the click, so the learn text stays.
    view->learnButton.triggerClick();   // disabled: nothing happens
    tvtest::pumpMessages();
    EXPECT_TRUE (status().startsWith ("Learned 1 range"));

    session.learnFromPins();
    view->setStatus ({});
    // RESET clears pins and learned examples. The re-read then disables RESET and returns LEARN to
    // its plain state.
    view->resetButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (status(), "Reset: fixed ranges and learned examples cleared.");
    view->syncFromSession();
    EXPECT_FALSE (view->resetButton.isEnabled());
    EXPECT_EQ (view->learnButton.getButtonText(), "LEARN");
    EXPECT_FALSE ((bool) view->learnButton.getProperties()["lit"]);
    EXPECT_EQ (view->learnedLabel.getText(), "");
}

// The times in the status line are the capture's samples at its own rate, and
// an adjusted range shows its end as the sample after its last (the range is
// half-open): 66173 samples at 44.1 kHz are 1.50052 s, one sample less 1.49998 s.
TEST_F (MainViewTest, StatusTimesCountSamplesAtTheCapturesOwnRate)
{
    build();
    struct Case { double rate; int64_t end; const char* adjusted; };
    // Both rates must give the same texts. At 44.1 kHz, 66173 samples round to 1.501 s only when
    // the end is counted as the sample after the range and divided by the capture's own rate.
    for (const auto c : { Case { 48000.0, 72025, "Fixed range adjusted: 0:01.000 - 0:01.501" },
                          Case { 44100.0, 66173, "Fixed range adjusted: 0:01.000 - 0:01.501" } })
    {
        // Loads a new 3 s take at this case's rate before teaching on it.
        capture (3.0, 1, c.rate);
        // A quarter second in samples: 12000 at 48 kHz and 11025 at 44.1 kHz. Both show as
        // 0:00.250.
        const auto quarter = (int64_t) (c.rate / 4);
        view->waveform.onTeach (Label::VOICE, (int64_t) c.rate, (int64_t) c.rate + quarter);
        EXPECT_EQ (status(), "Fixed NEITHER: 0:00.250   (press LEARN to adapt similar sounds)") << c.rate;
        view->waveform.onPinRangeChanged (0, (int64_t) c.rate, c.end);
        EXPECT_EQ (status(), c.adjusted) << c.rate;
    }
}

TEST_F (MainViewTest, LearnWithNothingToLearn)
{
    build();
    capture();
    tvtest::pumpMessages();
    // Forces LEARN on without any pins, so the click reaches the case where nothing is learnable.
    view->learnButton.setEnabled (true);
    view->learnButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (status(), "Nothing new to learn: fix a range on the waveform first.");
}

TEST_F (MainViewTest, PinHash)
{
    // An empty pin list hashes to 0.
    EXPECT_EQ (MainView::pinHashOf ({}), 0);
    tv::Pin a { Label::ESS, 10, 20, false, -1 };
    tv::Pin learned = a;
    learned.learned = true;
    learned.exampleIndex = 3;
    // For pin a the expected hash is 1 * 1000003 + 10 * 31 + 20 * 7 + 1 = 1000454.
    EXPECT_EQ (MainView::pinHashOf ({ a }), 1 * 1000003 + 10 * 31 + 20 * 7 + 1);
    // The learned flag and example index do not enter the hash, so learning a pin does not change
    // it.
    EXPECT_EQ (MainView::pinHashOf ({ a }), MainView::pinHashOf ({ learned }));
    // A duplicated pin changes the hash, so the list's length counts and not only its distinct
    // pins.
    EXPECT_NE (MainView::pinHashOf ({ a, a }), MainView::pinHashOf ({ a }));
}

//==============================================================================
// Selection origin

TEST_F (MainViewTest, OriginAnswersAreGuardedByCaptureIdentity)
{
    build();
    capture (2.0);
    const auto shown = session.capture();
    const int64_t n = shown->audio.getNumSamples();

    view->setStatus ("Captured.");
    // An answer 2 samples longer than the 96000-sample capture is stored without a warning, and
    // the status stays as it was.
    view->handleOriginAnswer (shown, 1000, 1000 + n + 2, "Lead Vox");
    EXPECT_EQ (view->getOriginStart(), 1000);
    EXPECT_EQ (view->getOriginLength(), n + 2);
    EXPECT_EQ (view->getOriginName(), "Lead Vox");
    EXPECT_EQ (status(), "Captured.");

    // At 3 samples over, the warning appears. Both lengths still show as 0:02.000 because the
    // display is in whole milliseconds.
    view->handleOriginAnswer (shown, 1000, 1000 + n + 3, "Lead Vox");
    EXPECT_EQ (status(), "Captured 0:02.000, but the Pro Tools selection is 0:02.000. Check the AudioSuite handle setting; "
                         "SPLIT will use the selection start.");
    // 0 to 144000 is 3 s against the 2 s capture, so the warning shows the difference.
    view->handleOriginAnswer (shown, 0, 96000 + 48000, "Lead Vox");
    EXPECT_EQ (status(), "Captured 0:02.000, but the Pro Tools selection is 0:03.000. Check the AudioSuite handle setting; "
                         "SPLIT will use the selection start.");

    // No answer: stored, nothing shown.
    view->setStatus ("x");
    // A negative start counts as no answer: the start is stored as -1 and the length as 0, the
    // name is cleared and the status is left alone.
    view->handleOriginAnswer (shown, -1, -1, {});
    EXPECT_EQ (view->getOriginStart(), -1);
    EXPECT_EQ (view->getOriginLength(), 0);
    EXPECT_EQ (view->getOriginName(), "");
    EXPECT_EQ (status(), "x");

    // Positions far apart, as a damaged answer may give them: the length
    // saturates instead of overflowing, and the warning stays readable.
    constexpr auto lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    // Each tuple gives in, out and the expected length. (1, lo) gives lo - 1, (hi, -5) gives -5 -
    // hi, (lo, hi) gives hi - lo and (lo, 0) gives -lo. All of these overflow int64, so they must
    // saturate to lo or hi.
    const std::tuple<int64_t, int64_t, int64_t> extremes[] = { { 0, lo, lo }, { 1, lo, lo }, { hi, -5, lo },
                                                               { 0, hi, hi }, { lo, hi, hi }, { lo, 0, hi } };
    for (const auto& [in, out, length] : extremes)
    {
        view->setStatus ("x");
        view->handleOriginAnswer (shown, in, out, "Lead Vox");
        EXPECT_EQ (view->getOriginLength(), length) << in << " " << out;
        // A negative start still means no answer, whatever its length. Any other start shows the
        // warning, which must begin normally even with huge lengths.
        EXPECT_TRUE (in < 0 ? status() == "x" : status().startsWith ("Captured 0:02.000, but the Pro Tools selection is "))
            << status();
    }

    // An answer for a capture that is no longer shown changes nothing.
    capture (1.0);
    EXPECT_EQ (view->getOriginLength(), -1);
    // The answer names the previous capture object, so it is dropped. Captures are matched by
    // pointer identity, not by content.
    view->handleOriginAnswer (shown, 5, 10, "Old");
    EXPECT_EQ (view->getOriginStart(), -1);
    EXPECT_EQ (view->getOriginName(), "");
}

//==============================================================================
// Solo, timer and keys

TEST_F (MainViewTest, SoloHeadersAreExclusive)
{
    build();
    capture();
    view->essHeader.triggerClick();
    tvtest::pumpMessages();
    EXPECT_TRUE (view->essHeader.getToggleState());
    EXPECT_EQ (view->essHeader.getButtonText(), "SOLO");
    // Soloing ESS makes the player listen to stem 1, the value Label::ESS has in the race test
    // above.
    EXPECT_EQ (view->player.getSource().listenStem.load(), 1);

    // The timer marks only the soloed header with a "pulse" property, which the canvas uses for
    // its glow.
    view->timerCallback();
    EXPECT_TRUE (view->essHeader.getProperties().contains ("pulse"));
    EXPECT_FALSE (view->breathHeader.getProperties().contains ("pulse"));

    // Soloing BREATH turns ESS off and removes its pulse, so at most one header is soloed at a
    // time.
    view->breathHeader.triggerClick();
    tvtest::pumpMessages();
    EXPECT_FALSE (view->essHeader.getToggleState());
    EXPECT_EQ (view->essHeader.getButtonText(), "ESS");
    EXPECT_FALSE (view->essHeader.getProperties().contains ("pulse"));
    EXPECT_TRUE (view->breathHeader.getToggleState());
    EXPECT_EQ (view->breathHeader.getButtonText(), "SOLO");
    EXPECT_EQ (view->player.getSource().listenStem.load(), 2);

    // Clicking the soloed header again turns solo off and sets the player back to -1, which is the
    // full mix.
    view->breathHeader.triggerClick();
    tvtest::pumpMessages();
    EXPECT_FALSE (view->breathHeader.getToggleState());
    EXPECT_EQ (view->breathHeader.getButtonText(), "BREATH");
    EXPECT_EQ (view->player.getSource().listenStem.load(), -1);
}

TEST_F (MainViewTest, TimerFollowsPlaybackAndTheHostPreview)
{
    build();
    view->timerCallback();
    EXPECT_EQ (view->timeLabel.getText(), "");

    // A 90 s take is 4,320,000 samples. Seeking to 480000 shows 0:10.000 against 1:30.000.
    capture (90.0);
    view->waveform.onSeek (480000);
    view->timerCallback();
    EXPECT_EQ (view->timeLabel.getText(), "0:10.000  /  1:30.000");
    EXPECT_EQ (view->waveform.getPlayhead(), 480000);

    // PLAY follows the player, without its click action.
    view->player.play();
    view->timerCallback();
    EXPECT_TRUE (view->playButton.getToggleState());
    EXPECT_EQ (view->playButton.getProperties()["icon"].toString(), "stop");

    // A preview flag without a position is no preview.
    session.setPreviewing (true);
    view->timerCallback();
    EXPECT_FALSE (view->isFollowingPreview());
    EXPECT_TRUE (view->player.isPlaying());

    // The first tick that sees the preview, here at the selection's first
    // sample, stops playback once.
    session.setPreviewPosition (0);
    view->timerCallback();
    EXPECT_TRUE (view->isFollowingPreview());
    EXPECT_FALSE (view->player.isPlaying());
    EXPECT_EQ (view->waveform.getPlayhead(), 0);

    // 96000 samples is 2 s, so the time label follows the preview position rather than the player.
    session.setPreviewPosition (96000);
    view->timerCallback();
    EXPECT_EQ (view->waveform.getPlayhead(), 96000);
    EXPECT_EQ (view->timeLabel.getText(), "0:02.000  /  1:30.000");

    // With the player stopped, a running preview still draws the playhead as
    // playing (bright), on a sample that falls on a whole pixel column.
    auto& wave = view->waveform;
    const int column = 200;
    // Rounding the column's sample up to a whole sample keeps it mapped to column 200, so the
    // pixel read below lies on the playhead.
    session.setPreviewPosition ((int64_t) std::ceil (wave.xToSample (column)));
    view->timerCallback();
    // Reads 8 px above the wave area, where the playhead is drawn, and expects the bright accent
    // used while playing.
    const auto playheadPixel = wave.createComponentSnapshot (wave.getLocalBounds(), true, 1.0f)
                                   .getPixelAt (column, wave.waveArea().getY() - 8);
    EXPECT_TRUE (tvtest::coloursNear (playheadPixel, Theme::accentBright));

    // Playing again during the preview plays, but the playhead stays with it.
    view->player.play();
    session.setPreviewPosition (144000);
    view->timerCallback();
    EXPECT_TRUE (view->player.isPlaying());
    EXPECT_EQ (view->waveform.getPlayhead(), 144000);

    // A negative position ends the preview. The next tick after stopping the player returns PLAY
    // to its play icon.
    session.setPreviewPosition (-1);
    view->timerCallback();
    EXPECT_FALSE (view->isFollowingPreview());
    view->player.stop();
    view->timerCallback();
    EXPECT_FALSE (view->playButton.getToggleState());
    EXPECT_EQ (view->playButton.getProperties()["icon"].toString(), "play");
}

// Playback that has read the capture's last sample is stopped by the next
// tick, and PLAY turns back into play without its click action.
TEST_F (MainViewTest, TimerStopsPlaybackAtTheEndOfTheCapture)
{
    build();
    capture (1.0);
    int clicks = 0;
    // Replaces the click action with a counter, to show that the stop at the end never goes
    // through a click.
    view->playButton.onClick = [&] { ++clicks; };
    view->player.seek (1000);
    view->player.play();
    view->timerCallback();
    ASSERT_TRUE (view->playButton.getToggleState());

    // 48000 is one past the last sample of the 1 s take, which is where the audio thread leaves
    // the source at the end.
    view->player.getSource().setNextReadPosition (48000);   // as the audio thread leaves it at the end
    ASSERT_TRUE (view->player.hasFinished());
    view->timerCallback();
    EXPECT_FALSE (view->player.isPlaying());
    EXPECT_FALSE (view->playButton.getToggleState());
    EXPECT_EQ (view->playButton.getProperties()["icon"].toString(), "play");
    // After stopping, the time shows the full length, 0:01.000 of 0:01.000.
    EXPECT_EQ (view->timeLabel.getText(), "0:01.000  /  0:01.000");
    EXPECT_EQ (clicks, 0);
}

TEST_F (MainViewTest, HiddenEditorWritesNoBeaconOrInvite)
{
    build();
    capture();
    view->waveform.onTeach (Label::ESS, 48000, 60000);
    view->syncFromSession();
    ASSERT_TRUE (view->learnButton.isEnabled());
    // The view is never put on screen. Ticks still count, but the TIPS beacon and the LEARN
    // invitation are not written.
    const int before = view->getTickCount();
    for (int i = 0; i < 6; ++i)
        view->timerCallback();
    EXPECT_EQ (view->getTickCount(), before + 6);
    EXPECT_FALSE (view->tipsButton.getProperties().contains ("beacon"));
    EXPECT_FALSE (view->learnButton.getProperties().contains ("invite"));
}

// The glows the canvas paints around LEARN, TIPS and the solo headers, read as
// pixels of the editor's picture just outside each button.
TEST_F (MainViewTest, GlowsAppearAndDisappearWithTheirProperties)
{
    build();
    ASSERT_TRUE (view->tipsButton.isVisible());
    // Takes a snapshot of the whole view and reads the pixel 4 px left of the button, at its
    // vertical centre, where its glow would be.
    const auto pixelBeside = [this] (juce::Component& c)
    {
        const auto picture = view->createComponentSnapshot (view->getLocalBounds());
        return picture.getPixelAt (c.getX() - 4, c.getBounds().getCentreY());
    };
    const auto distance = tvtest::colourDistance;

    // LEARN: the invitation glow grows with its value and is there at 0 too; the
    // lit glow stands in only without an invitation.
    auto& learn = view->learnButton.getProperties();
    const auto plainLearn = pixelBeside (view->learnButton);
    // An invitation at 1.0 must move the pixel more than twice as far from plain as an invitation
    // at 0.0, and towards green by more than 10.
    learn.set ("invite", 1.0);
    const auto invited = pixelBeside (view->learnButton);
    learn.set ("invite", 0.0);
    const auto invitedAtZero = pixelBeside (view->learnButton);
    learn.set ("lit", true);
    // With an invitation present, setting lit changes nothing. The lit glow is read only after the
    // invitation is removed.
    EXPECT_EQ (pixelBeside (view->learnButton), invitedAtZero) << "with an invitation the lit glow is not drawn";
    learn.remove ("invite");
    const auto lit = pixelBeside (view->learnButton);
    learn.set ("lit", false);
    // With neither property the pixel returns exactly to its plain colour.
    EXPECT_EQ (pixelBeside (view->learnButton), plainLearn);
    EXPECT_GT (distance (invited, plainLearn), 2 * distance (invitedAtZero, plainLearn));
    EXPECT_GT (distance (invitedAtZero, plainLearn), 3);
    EXPECT_GT (distance (lit, plainLearn), 3);
    EXPECT_GT (invited.getGreen(), plainLearn.getGreen() + 10);

    // TIPS: the beacon glows while the property exists, also at 0, and only on
    // a visible button.
    auto& tips = view->tipsButton.getProperties();
    const auto plainTips = pixelBeside (view->tipsButton);
    // The beacon glows as soon as the property exists, even at 0, and more strongly at 1.
    tips.set ("beacon", 0.0);
    const auto beaconAtZero = pixelBeside (view->tipsButton);
    tips.set ("beacon", 1.0);
    const auto beacon = pixelBeside (view->tipsButton);
    EXPECT_GT (distance (beaconAtZero, plainTips), 3);
    EXPECT_GT (distance (beacon, plainTips), distance (beaconAtZero, plainTips) + 10);
    // A hidden TIPS button draws no beacon even though the property is still set.
    view->tipsButton.setVisible (false);
    EXPECT_EQ (pixelBeside (view->tipsButton), plainTips);
    view->tipsButton.setVisible (true);

    // A solo header glows only while it is on.
    const auto plainHeader = pixelBeside (view->essHeader);
    // A pulse alone draws nothing. The glow needs the header's toggle on as well.
    view->essHeader.getProperties().set ("pulse", 1.0);
    EXPECT_EQ (pixelBeside (view->essHeader), plainHeader);
    view->essHeader.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (distance (pixelBeside (view->essHeader), plainHeader), 30);
}

// The DONE card shows at full strength and waits 2200 ms before its fade
// (the fade itself needs the editor on screen: MainViewOnScreen.cpp); a click
// hides it at once.
TEST_F (MainViewTest, DoneCardWaitsBeforeItsFadeAndAClickHidesIt)
{
    build();
    auto& card = view->doneOverlay;
    // The card shows at full opacity and holds for 2200 ms before fading. A mouse press anywhere
    // on it hides it at once.
    card.show ("DONE", "1 ESS");
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.getAlpha(), 1.0f);
    EXPECT_EQ (card.pendingHoldMs(), 2200);

    card.mouseDown (tvtest::mouseAt (card, { 5.0f, 5.0f }));
    EXPECT_FALSE (card.isVisible());
}

TEST_F (MainViewTest, WithoutAnOutputDevicePlaySaysSoAndDoesNotPlay)
{
    // This environment offers no output device, so PLAY must refuse and explain instead of
    // toggling.
    build();   // no sound card here, and no null device configured
    ASSERT_FALSE (view->player.hasOutputDevice());

    capture();
    view->playButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_FALSE (view->player.isPlaying());
    EXPECT_EQ (status(), "Audio device: no audio output device");
    view->setStatus ({});
    // Space counts as handled even though playback cannot start, and it shows the same device
    // text.
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (view->player.isPlaying());
    EXPECT_EQ (status(), "Audio device: no audio output device");
    // The timer must not turn PLAY on while nothing is playing.
    view->timerCallback();
    EXPECT_FALSE (view->playButton.getToggleState());
}

TEST_F (MainViewTest, SpaceTogglesAndEscapeClosesTheDrawer)
{
    // ALSA's null device: playback can start.
    ASSERT_TRUE (home.folder.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n"));
    build();
    ASSERT_TRUE (view->player.hasOutputDevice());
    capture();
    // Space returns true and toggles playback on, then off.
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (view->player.isPlaying());
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (view->player.isPlaying());

    // Escape with no drawer open, and an unbound key, are not handled, so they can reach the host.
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('x')));
    view->showSettings (true);
    ASSERT_NE (view->drawer, nullptr);
    // Escape closes the drawer synchronously: it is gone without pumping messages.
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (view->drawer, nullptr);
}

//==============================================================================
// Settings drawer and tips

TEST_F (MainViewTest, GearOpensAndClosesTheDrawer)
{
    build();
    view->gearButton.triggerClick();
    tvtest::pumpMessages();
    ASSERT_NE (view->drawer, nullptr);
    // The drawer covers the view below the 44 px title bar: 640 - 44 = 596.
    EXPECT_EQ (view->drawer->getBounds(), juce::Rectangle<int> (0, 44, 960, 596));
    EXPECT_EQ (view->drawer->cardBounds().getPosition(), juce::Point<int> (160, 83));
    // The drawer is added as the canvas's last child, so it is drawn over every other widget.
    EXPECT_EQ (view->canvas.getChildComponent (view->canvas.getNumChildComponents() - 1), view->drawer.get());

    // Resizing the view resizes an open drawer to the new area: 800 - 44 = 756.
    view->setSize (1200, 800);
    EXPECT_EQ (view->drawer->getBounds(), juce::Rectangle<int> (0, 44, 1200, 756));

    // A second gear click closes the drawer.
    view->gearButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (view->drawer, nullptr);

    // CLOSE and a press on the dimmed layer close on the next turn of the loop.
    view->showSettings (true);
    view->drawer->closeButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_EQ (view->drawer, nullptr);
    view->showSettings (true);
    // A press on the dimmed layer only posts the close; the drawer still exists until the queue is
    // pumped.
    view->drawer->mouseDown (tvtest::mouseAt (*view->drawer, { 2.0f, 2.0f }));
    EXPECT_NE (view->drawer, nullptr);
    tvtest::pumpMessages();
    EXPECT_EQ (view->drawer, nullptr);

    // A close posted by a drawer whose editor is gone does nothing.
    view->showSettings (true);
    // The close is posted, then the view is destroyed before the queue runs it. Pumping afterwards
    // must do nothing with the freed view.
    view->drawer->closeButton.triggerClick();
    view.reset();
    tvtest::pumpMessages();
}

TEST_F (MainViewTest, DrawerSwitchesActAtOnceAndPersist)
{
    build();
    view->showSettings (true);
    // A beacon already set on TIPS must be removed when TIPS is turned off.
    view->tipsButton.getProperties().set ("beacon", 0.5);
    view->drawer->tipsToggle.triggerClick();
    view->drawer->tooltipsToggle.triggerClick();
    tvtest::pumpMessages();
    EXPECT_FALSE (view->tipsButton.isVisible());
    EXPECT_FALSE (view->tipsButton.getProperties().contains ("beacon"));
    // With TIPS hidden the info label reaches 20 px before the gear: 924 - 20 - 300 = 604.
    EXPECT_EQ (view->infoLabel.getBounds(), juce::Rectangle<int> (300, 12, 604, 20));
    EXPECT_EQ (view->tooltipWindow, nullptr);

    // Reopening the drawer shows the switches as stored, both off.
    view->showSettings (false);
    view->showSettings (true);
    EXPECT_FALSE (view->drawer->tipsToggle.getToggleState());
    EXPECT_FALSE (view->drawer->tooltipsToggle.getToggleState());

    // Turning tooltips back on recreates the tooltip window at once.
    view->drawer->tooltipsToggle.triggerClick();
    tvtest::pumpMessages();
    EXPECT_NE (view->tooltipWindow, nullptr);
}

TEST_F (MainViewTest, TipsOpenFromTheButtonToTheCard)
{
    build();
    // The overlay opens from the TIPS button's bounds and animates towards the card's bounds.
    view->openTips();   // what the TIPS button runs
    EXPECT_TRUE (view->tipsOverlay.isVisible());
    EXPECT_EQ (view->tipsOverlay.targetBounds(), juce::Rectangle<int> (16, 56, 928, 576));
    // While it is still narrower than 201 pixels, a layout leaves it to its animation.
    EXPECT_EQ (view->tipsOverlay.getBounds(), view->tipsButton.getBounds());
    // A layout during the opening animation, while the overlay is narrower than 201 px, must not
    // cut the animation short.
    view->layoutCanvas();
    EXPECT_EQ (view->tipsOverlay.getBounds(), view->tipsButton.getBounds());
    // Finishing every animation at once moves the overlay to its target card bounds.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    EXPECT_EQ (view->tipsOverlay.getBounds(), juce::Rectangle<int> (16, 56, 928, 576));

    // Once open, the layout keeps it on the card.
    view->setSize (2400, 1500);
    EXPECT_EQ (view->tipsOverlay.getBounds(), juce::Rectangle<int> (650, 394, 1100, 760));
    view->tipsOverlay.close();
    EXPECT_FALSE (view->tipsOverlay.isVisible());
}

TEST_F (MainViewTest, LearnWithTheExamplesFullSaysSoAndPointsToReset)
{
    build();
    capture();
    tv::Calibration full;
    // Fills the calibration up to the session's example limit with ESS examples of 4 frames each.
    // Any further learn then hits the limit.
    for (int i = 0; i < tv::Session::maxSessionExamples; ++i)
    {
        tv::Example e;
        e.label = Label::ESS;
        e.stats.frameCount = 4;
        full.examples.push_back (e);
    }
    session.setCalibrationExamples (full);
    view->waveform.onTeach (Label::ESS, 48000, 60000);
    view->syncFromSession();
    ASSERT_TRUE (view->learnButton.isEnabled());

    view->learnButton.triggerClick();
    tvtest::pumpMessages();
    // LEARN reports the limit and points to RESET instead of learning.
    EXPECT_EQ (status(), "LEARN has reached its limit of 256 taught examples: RESET clears them.");

    // After RESET clears the examples, teaching and learning the same range succeeds again.
    view->resetButton.triggerClick();
    tvtest::pumpMessages();
    view->waveform.onTeach (Label::ESS, 48000, 60000);
    view->learnButton.triggerClick();
    tvtest::pumpMessages();
    EXPECT_TRUE (status().startsWith ("Learned 1 range")) << status();
}

//==============================================================================
// Split

TEST_F (MainViewTest, SplitWithoutCaptureIsRefusedAndFinishedNoticesRestoreSplit)
{
    build();
    // No capture is loaded. The refusal text depends on whether the helper program can be found.
    view->startSplit();
    const auto helper = tv::SplitRunner::findHelper();
    EXPECT_EQ (status(), helper == juce::File() ? "The split helper is missing from this installation."
                                                 : "Could not start the split.");

    capture();
    // The runner's last text says why a split failed; the notice keeps it.
    view->setStatus ("Split failed: no session");
    view->splitFinished (false);
    EXPECT_EQ (status(), "Split failed: no session");
    EXPECT_EQ (view->splitButton.getButtonText(), "SPLIT");
    EXPECT_TRUE (view->splitButton.isEnabled());

    // With three tracks chosen, the DONE card's detail ends with the track-mode text instead of
    // the same-track one.
    view->threeTracksButton.triggerClick();
    tvtest::pumpMessages();
    view->splitFinished (true);
    const auto seg = session.segmentation();
    EXPECT_TRUE (view->doneOverlay.isVisible());
    EXPECT_EQ (view->doneOverlay.getTitle(), "DONE");
    EXPECT_EQ (view->doneOverlay.getDetail(), juce::String (seg->count (Label::ESS)) + " ESS" + MainView::separator()
                                                  + juce::String (seg->count (Label::BREATH)) + " BREATH"
                                                  + MainView::separator() + "on their own tracks");
    // A press on the card hides it at once.
    view->doneOverlay.mouseDown (tvtest::mouseAt (view->doneOverlay, { 5.0f, 5.0f }));
    EXPECT_FALSE (view->doneOverlay.isVisible());
}

TEST_F (MainViewTest, SplitOutcomesWithTheStandInHelper)
{
    const auto helper = tv::SplitRunner::findHelper();
    // These cases run the helper as an external process; without it there is nothing to run.
    if (helper == juce::File())
        GTEST_SKIP() << "the stand-in split helper is not placed beside this test program";

    build();
    capture();
    // A fixed ESS range gives the split regions whatever the detector makes of
    // this made-up take.
    ASSERT_TRUE (session.teach (Label::ESS, (int64_t) (0.60 * rate), (int64_t) (0.66 * rate), false));
    view->syncFromSession();
    const auto seg = session.segmentation();
    const auto dot = MainView::separator();
    const juce::String cutInPlace = juce::String (seg->count (Label::ESS)) + " ESS" + dot
                                  + juce::String (seg->count (Label::BREATH)) + " BREATH" + dot + "cut in place";

    // On success the status line keeps the runner's last text: the helper's
    // "done" line, which counts the ESS and BREATH regions it was sent.
    const juce::String doneText = "Split done: " + juce::String (seg->count (Label::ESS) + seg->count (Label::BREATH)) + " clips";
    // With no regions, the helper's done line would not show the count this test expects.
    ASSERT_GT (seg->count (Label::ESS) + seg->count (Label::BREATH), 0);

    struct Case
    {
        const char* scenario;
        bool done;              // the DONE card shows
        juce::String status;    // what the status line then reads
    };
    // Each scenario makes the helper end in a different way. Only a completed run shows the DONE
    // card; the others keep the runner's stop or error text.
    const Case cases[] = {
        { "", true, doneText },
        { "no-done", false, "Split stopped." },
        { "silent", false, "Split stopped." },
        { "crash", false, "Split stopped." },
        { "error", false, "Split failed: No track holds the selection  Select the clip in Pro Tools and capture again." },
    };
    for (const auto& c : cases)
    {
        // The scenario is passed to the helper through the environment and restored when this
        // iteration ends.
        tvtest::ScopedEnv scenario ("TALVEX_PTSL_SCENARIO", c.scenario);
        // The card and status are reset before each run, so each case's result comes only from
        // that run.
        view->doneOverlay.setVisible (false);
        view->setStatus ("before the split");
        bool finished = false;
        // Routes the runner's completion to the view as the editor would, and records that it
        // arrived.
        view->splitRunner.onFinished = [&] (bool ok) { view->splitFinished (ok); finished = true; };

        view->splitButton.triggerClick();
        tvtest::pumpMessages();
        // Keeps pumping messages until the runner reports completion, and fails if that never
        // happens.
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return finished; })) << c.scenario;
        EXPECT_EQ (view->doneOverlay.isVisible(), c.done) << c.scenario;
        if (c.done)
        {
            EXPECT_EQ (view->doneOverlay.getDetail(), cutInPlace);
        }
        // Whatever the outcome, SPLIT must come back idle and enabled.
        EXPECT_EQ (status(), c.status) << c.scenario;
        EXPECT_EQ (view->splitButton.getButtonText(), "SPLIT");
        EXPECT_TRUE (view->splitButton.isEnabled());
    }
}

// The DONE card tells what the split did: the regions and the mode it was
// started with, whatever the user changed while it ran.
TEST_F (MainViewTest, DoneCardCountsWhatTheSplitWasSent)
{
    if (tv::SplitRunner::findHelper() == juce::File())
        GTEST_SKIP() << "the stand-in split helper is not placed beside this test program";

    build();
    capture();
    ASSERT_TRUE (session.teach (Label::ESS, (int64_t) (0.60 * rate), (int64_t) (0.66 * rate), false));
    view->syncFromSession();
    // The segmentation as it was when the split started; the card must count this one.
    const auto sent = session.segmentation();
    bool finished = false;
    view->splitRunner.onFinished = [&] (bool ok) { view->splitFinished (ok); finished = true; };
    view->startSplit();
    ASSERT_TRUE (view->isSplitRunning());

    // While it runs: another range taught, and 3 TRACKS chosen for the next split.
    ASSERT_TRUE (session.teach (Label::ESS, (int64_t) (2.20 * rate), (int64_t) (2.26 * rate), false));
    view->syncFromSession();
    // Switching to three tracks mid-run must not change the mode named on the card, which stays
    // "cut in place".
    view->threeTracksButton.triggerClick();
    ASSERT_NE (session.segmentation()->count (Label::ESS), sent->count (Label::ESS));

    ASSERT_TRUE (tvtest::pumpUntil ([&] { return finished; }));
    ASSERT_TRUE (view->doneOverlay.isVisible());
    const auto dot = MainView::separator();
    EXPECT_EQ (view->doneOverlay.getDetail(), juce::String (sent->count (Label::ESS)) + " ESS" + dot
                                                  + juce::String (sent->count (Label::BREATH)) + " BREATH" + dot + "cut in place");
    // The helper's done line counts the regions that were sent, not those taught later.
    EXPECT_EQ (status(), "Split done: " + juce::String (sent->count (Label::ESS) + sent->count (Label::BREATH)) + " clips");
}

TEST_F (MainViewTest, ReReadDuringASplitLeavesSplitAloneAndTeardownEndsIt)
{
    if (tv::SplitRunner::findHelper() == juce::File())
        GTEST_SKIP() << "the stand-in split helper is not placed beside this test program";

    // The hanging scenario keeps the helper alive. Recording makes it write its process id to
    // hang.json.
    tvtest::ScopedEnv scenario ("TALVEX_PTSL_SCENARIO", "hang");
    const auto record = home.folder.getChildFile ("hang.json");
    tvtest::ScopedEnv recording ("TALVEX_PTSL_RECORD", record.getFullPathName());
    build();
    capture();
    view->startSplit();
    // Starting a split sets the connecting text at once.
    EXPECT_EQ (status(), "Connecting to Pro Tools...");
    const auto requestFile = view->splitRunner.getRequestFile();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return record.existsAsFile(); }));
    // The pid from the recording lets the test check the helper process from outside.
    const int pid = (int) juce::JSON::parse (record)["pid"];
    ASSERT_GT (pid, 0);
    // Signal 0 sends nothing and only checks that the process exists.
    EXPECT_EQ (::kill (pid, 0), 0) << "the helper runs";
    EXPECT_EQ (view->splitButton.getButtonText(), "SPLITTING");
    // A re-read during the split leaves SPLIT disabled while keeping the mode buttons enabled.
    view->syncFromSession();
    EXPECT_FALSE (view->splitButton.isEnabled());
    EXPECT_TRUE (view->sameTrackButton.isEnabled());
    EXPECT_TRUE (view->threeTracksButton.isEnabled());

    // A second start while one runs is refused.
    view->startSplit();
    EXPECT_EQ (status(), "Could not start the split.");

    // Destroying the editor kills the helper and deletes the request file.
    view.reset();
    tvtest::pumpMessages();
    EXPECT_TRUE (::kill (pid, 0) == -1 && errno == ESRCH) << "helper " << pid << " still runs";
    EXPECT_FALSE (requestFile.exists());
}

TEST_F (MainViewTest, OriginQueryFollowsANewCaptureOnceHosted)
{
    if (tv::SplitRunner::findHelper() == juce::File())
        GTEST_SKIP() << "the stand-in split helper is not placed beside this test program";

    // The stand-in answers in 480000, out 528000 (48000 samples), track "Vox".
    build();
    // The origin check is off when the view is built, so this first capture sends no query and the
    // start stays -1.
    capture (1.0);   // built before hosting: no query
    EXPECT_EQ (view->getOriginStart(), -1);

    // With the check on, the next capture starts a query through the helper, answered
    // asynchronously.
    view->originCheckEnabled = true;
    view->setStatus ("Captured.");
    session.loadCapture (makeTake (1.0));
    view->syncFromSession();
    // The helper answers 480000 to 528000, which is 48000 samples and equals the 1 s capture, so
    // no length warning replaces the status.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return view->getOriginStart() >= 0; }));
    EXPECT_EQ (view->getOriginStart(), 480000);
    EXPECT_EQ (view->getOriginLength(), 48000);
    EXPECT_EQ (view->getOriginName(), "Vox");
    EXPECT_EQ (status(), "Captured.");   // lengths agree: no warning

    // A split then sends the origin; the stand-in records its request.
    const auto record = home.folder.getChildFile ("request.json");
    // Recording is set up only now, so the file holds the split's request rather than the origin
    // query's.
    tvtest::ScopedEnv recording ("TALVEX_PTSL_RECORD", record.getFullPathName());
    bool finished = false;
    view->splitRunner.onFinished = [&] (bool ok) { view->splitFinished (ok); finished = true; };
    view->startSplit();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return finished; }));
    const auto recorded = juce::JSON::parse (record.loadFileAsString());
    // The recorded file stores the request as a JSON string inside JSON, hence the second parse.
    const auto request = juce::JSON::parse (recorded["request"].toString());
    // The split sends the origin's start as its offset, the origin's track name, and "same" for
    // the default same-track mode.
    EXPECT_EQ ((juce::int64) request["offsetSamples"], 480000);
    EXPECT_EQ (request["sourceTrack"].toString(), "Vox");
    EXPECT_EQ (request["mode"].toString(), "same");
}

} // namespace
