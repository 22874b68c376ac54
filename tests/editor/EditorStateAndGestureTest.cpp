// What the editor shows after a re-read of the session (the RENDER OUTPUT
// buttons, LEARN, RESET and the learned count), which parts of the window a
// change repaints, and what the waveform's gestures report and repaint.

#include "EditorTestSupport.h"
#include "WaveformTestSupport.h"

#include "editor/MainView.h"
#include "editor/WaveformView.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
using tv::Label;
using tv::MainView;

// Two seconds of a 200 Hz tone with a burst of noise in the second half, the
// same on every channel.
std::shared_ptr<const tv::CapturedAudio> toneWithNoise (int channels = 1)
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = 48000.0;
    capture->audio.setSize (channels, 96000);
    juce::Random random (11);
    for (int i = 0; i < 96000; ++i)
    {
        const float v = i < 60000 ? 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0)
                                  : 0.2f * (random.nextFloat() * 2.0f - 1.0f);
        for (int ch = 0; ch < channels; ++ch)
            capture->audio.setSample (ch, i, v);
    }
    return capture;
}

// Stands in for a component's cached image to record which areas a repaint
// asks for (the component then paints nothing).
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> areas;
    int all = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++all; return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    bool asked (juce::Rectangle<int> area) const
    {
        return all > 0 || std::any_of (areas.begin(), areas.end(), [area] (auto a) { return a.contains (area); });
    }
    void clear() { areas.clear(); all = 0; }
};

// Installs a recorder on a component, which owns it from then on.
RepaintRecorder& recordRepaints (juce::Component& c)
{
    auto* recorder = new RepaintRecorder();
    c.setCachedComponentImage (recorder);
    return *recorder;
}

struct EditorStateTest : ::testing::Test
{
    tvtest::TempHome home;
    tv::Session session;
    std::unique_ptr<MainView> view;

    void SetUp() override
    {
        view = std::make_unique<MainView> (session);
        session.loadCapture (toneWithNoise());
        view->syncFromSession();
    }

    void TearDown() override
    {
        view.reset();
        tvtest::pumpMessages();
    }

    // The area of the canvas where a button's glow is painted.
    juce::Rectangle<int> glowArea (juce::Component& button) const
    {
        return button.getBounds().expanded (40).getIntersection (view->canvas.getLocalBounds());
    }
};

TEST_F (EditorStateTest, OutputButtonsShowTheSessionsStem)
{
    const Label stems[] = { Label::BREATH, Label::ESS, Label::VOICE, Label::BREATH };
    for (const auto stem : stems)
    {
        view->setParamFromHost (tv::ParamId::Output, (float) (int) stem);
        view->syncFromSession();
        EXPECT_EQ (view->voiceOutButton.getToggleState(), stem == Label::VOICE) << (int) stem;
        EXPECT_EQ (view->essOutButton.getToggleState(), stem == Label::ESS) << (int) stem;
        EXPECT_EQ (view->breathOutButton.getToggleState(), stem == Label::BREATH) << (int) stem;
    }
}

// LEARN is enabled while any fixed range waits to be learned, wherever it
// stands among the pins; the count and RESET follow the examples, also when
// no pin is left.
TEST_F (EditorStateTest, LearnAndResetFollowPinsAndExamples)
{
    ASSERT_TRUE (session.teach (Label::ESS, 12000, 24000, false));
    ASSERT_TRUE (session.teach (Label::BREATH, 72000, 84000, true));
    ASSERT_TRUE (session.teach (Label::VOICE, 36000, 48000, true));
    view->syncFromSession();
    ASSERT_EQ (session.calibration().pins.size(), 3u);
    ASSERT_FALSE (session.calibration().pins.front().learned);
    EXPECT_TRUE (view->learnButton.isEnabled()) << "the first pin waits to be learned";
    EXPECT_EQ (view->learnedLabel.getText(), "LEARNED 2");
    EXPECT_EQ (view->learnedLabel.getTooltip(), "Taught examples: ESS 0, BREATH 1, NEITHER 1");

    // A new capture drops the pins and keeps the examples: RESET still has
    // something to clear.
    session.loadCapture (toneWithNoise());
    view->syncFromSession();
    ASSERT_TRUE (session.calibration().pins.empty());
    EXPECT_TRUE (view->resetButton.isEnabled());
    EXPECT_FALSE (view->learnButton.isEnabled());
    EXPECT_EQ (view->learnButton.getButtonText(), "LEARNED");
    EXPECT_EQ (view->learnedLabel.getText(), "LEARNED 2");
}

// The invitation to LEARN stays while LEARN is enabled and goes, with its
// glow, once LEARN is disabled.
TEST_F (EditorStateTest, InvitationEndsWhenLearnIsDisabled)
{
    auto& canvas = recordRepaints (view->canvas);
    view->waveform.onTeach (Label::ESS, 12000, 24000);
    view->syncFromSession();
    ASSERT_TRUE (view->learnButton.isEnabled());
    view->learnButton.getProperties().set ("invite", 0.5);
    view->syncFromSession();
    EXPECT_TRUE (view->learnButton.getProperties().contains ("invite"));

    canvas.clear();
    ASSERT_EQ (session.learnFromPins(), 1);
    view->syncFromSession();
    EXPECT_FALSE (view->learnButton.isEnabled());
    EXPECT_FALSE (view->learnButton.getProperties().contains ("invite"));
    EXPECT_TRUE (canvas.asked (glowArea (view->learnButton)));
}

// A change of what a glow shows repaints the canvas around the button, where
// the glow is painted: LEARN turning lit (and unlit), a solo header going off.
TEST_F (EditorStateTest, GlowChangesRepaintTheCanvasAroundTheButton)
{
    auto& canvas = recordRepaints (view->canvas);
    view->waveform.onTeach (Label::ESS, 12000, 24000);
    session.learnFromPins();
    canvas.clear();
    view->syncFromSession();
    ASSERT_TRUE ((bool) view->learnButton.getProperties()["lit"]);
    EXPECT_TRUE (canvas.asked (glowArea (view->learnButton))) << "lit";

    canvas.clear();
    session.clearCalibration();
    view->syncFromSession();
    ASSERT_FALSE ((bool) view->learnButton.getProperties()["lit"]);
    EXPECT_TRUE (canvas.asked (glowArea (view->learnButton))) << "unlit";

    for (auto* header : { &view->essHeader, &view->breathHeader })
    {
        header->triggerClick();
        tvtest::pumpMessages();
        ASSERT_TRUE (header->getToggleState());
        header->getProperties().set ("pulse", 1.0);
        canvas.clear();
        header->triggerClick();
        tvtest::pumpMessages();
        EXPECT_FALSE (header->getProperties().contains ("pulse"));
        EXPECT_TRUE (canvas.asked (glowArea (*header))) << header->getButtonText();
    }
}

// Each detection slider reports its own parameter, with its value as the
// host sees it, and nothing else.
TEST_F (EditorStateTest, EachDetectionSliderReportsItsOwnParameter)
{
    std::vector<std::pair<tv::ParamId, float>> reports;
    view->onParamChange = [&] (tv::ParamId id, float v) { reports.push_back ({ id, v }); };
    struct Case { juce::Slider* slider; double value; tv::ParamId id; float reported; };
    const Case cases[] = {
        { &view->essSensSlider, 70.0, tv::ParamId::EssSens, 0.7f },
        { &view->breathSensSlider, 20.0, tv::ParamId::BreathSens, 0.2f },
        { &view->essExtendSlider, 35.0, tv::ParamId::EssPad, 35.0f },
        { &view->breathExtendSlider, -40.0, tv::ParamId::BreathPad, -40.0f },
    };
    for (const auto& c : cases)
    {
        reports.clear();
        c.slider->setValue (c.value, juce::sendNotificationSync);
        ASSERT_EQ (reports.size(), 1u) << (int) c.id;
        EXPECT_EQ (reports[0].first, c.id);
        EXPECT_EQ (reports[0].second, c.reported) << (int) c.id;
        view->syncFromSession();
    }
}

// A slider moved twice before the session's change message brings the
// values back reports both moves, the second against the first.
TEST_F (EditorStateTest, ASecondMoveBeforeTheReReadIsReportedToo)
{
    std::vector<std::pair<tv::ParamId, float>> reports;
    view->onParamChange = [&] (tv::ParamId id, float v) { reports.push_back ({ id, v }); };
    const double shown = view->essSensSlider.getValue();
    view->essSensSlider.setValue (shown + 10.0, juce::sendNotificationSync);
    view->essSensSlider.setValue (shown, juce::sendNotificationSync);
    const std::vector<std::pair<tv::ParamId, float>> expected = { { tv::ParamId::EssSens, (float) ((shown + 10.0) / 100.0) },
                                                                  { tv::ParamId::EssSens, (float) (shown / 100.0) } };
    EXPECT_EQ (reports, expected);
    EXPECT_EQ (session.settings().essSensitivity, (float) (shown / 100.0));
}

// SPLIT finishing with no capture shown leaves SPLIT disabled.
TEST_F (EditorStateTest, SplitFinishedWithoutACaptureLeavesSplitDisabled)
{
    session.clearCapture();
    view->syncFromSession();
    for (const bool success : { false, true })
    {
        view->splitFinished (success);
        EXPECT_EQ (view->splitButton.getButtonText(), "SPLIT");
        EXPECT_FALSE (view->splitButton.isEnabled()) << success;
    }
}

// The split mode chosen last goes with the split request.
TEST_F (EditorStateTest, SplitSendsTheChosenMode)
{
    if (tv::SplitRunner::findHelper() == juce::File())
        GTEST_SKIP() << "the stand-in split helper is not placed beside this test program";

    const auto record = home.folder.getChildFile ("request.json");
    tvtest::ScopedEnv recording ("TALVEX_PTSL_RECORD", record.getFullPathName());
    struct Case { juce::Button* button; const char* mode; };
    for (const auto& c : { Case { &view->threeTracksButton, "tracks" }, Case { &view->sameTrackButton, "same" } })
    {
        record.deleteFile();
        c.button->triggerClick();
        tvtest::pumpMessages();
        bool finished = false;
        view->splitRunner.onFinished = [&] (bool ok) { view->splitFinished (ok); finished = true; };
        view->splitButton.triggerClick();
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return finished; }));
        const auto request = juce::JSON::parse (juce::JSON::parse (record.loadFileAsString())["request"].toString());
        EXPECT_EQ (request["mode"].toString(), c.mode);
    }
}

// VOL sets the player's level at once; the info line names the channels.
TEST_F (EditorStateTest, VolumeReachesThePlayerAndTheInfoLineNamesTheChannels)
{
    for (const double dB : { -12.0, 6.0, 0.0 })
    {
        view->volSlider.setValue (dB, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (view->player.getGain(), std::pow (10.0f, (float) dB * 0.05f)) << dB;
    }

    const std::pair<int, const char*> channels[] = { { 1, "MONO" }, { 2, "STEREO" }, { 3, "3 CH" } };
    for (const auto& [count, name] : channels)
    {
        session.loadCapture (toneWithNoise (count));
        view->syncFromSession();
        EXPECT_TRUE (view->infoLabel.getText().endsWith (MainView::separator() + name)) << view->infoLabel.getText();
    }
}

// A click on the waveform while nothing plays moves the playhead, drawn as a
// stopped one.
TEST_F (EditorStateTest, ASeekWhileStoppedShowsAStoppedPlayhead)
{
    auto& wave = view->waveform;
    const int64_t sample = 30000;
    const auto area = wave.waveArea();
    const juce::Point<int> onPlayhead ((int) wave.sampleToX ((double) sample), area.getY() - 8);
    const auto pixel = [&] { return wave.createComponentSnapshot (wave.getLocalBounds()).getPixelAt (onPlayhead.x, onPlayhead.y); };

    ASSERT_FALSE (view->player.isPlaying());
    wave.onSeek (sample);
    EXPECT_EQ (wave.getPlayhead(), sample);
    const auto afterSeek = pixel();
    wave.setPlayhead (sample, true);
    const auto playing = pixel();
    wave.setPlayhead (sample, false);
    const auto stopped = pixel();
    ASSERT_NE (playing, stopped);
    EXPECT_EQ (afterSeek, stopped);
}

//==============================================================================
// The waveform's gestures

// The waveform alone: wave area x 1 to 1000, y 21 to 220.
struct WaveformGestureTest : tvtest::WaveformFixture
{
    juce::Point<float> downAt;

    // A silent capture of n samples, shown whole: n / 1000 samples per pixel.
    void show (int n) { view.setCapture (tvtest::makeCapture (n)); }

    juce::MouseEvent event (float x, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 100.0f },
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &view, &view, now, downAt, now, 1, dragged);
    }
    void press (float x) { downAt = { x, 100.0f }; view.mouseDown (event (x, false)); }
    void drag (float x) { view.mouseDrag (event (x, true)); }
    void release (float x) { view.mouseUp (event (x, true)); }
    void move (float x) { view.mouseMove (event (x, false)); }
};

// A pointer between two samples stands for the earlier one, and an edge's
// reach is measured from its column rounded to the nearest pixel.
TEST_F (WaveformGestureTest, PixelsBetweenSamplesAndEdgeColumns)
{
    show (1500);   // 1.5 samples per pixel: x = 1 + s / 1.5
    press (202);   // 301.5
    EXPECT_EQ (seeks, std::vector<int64_t> ({ 301 }));
    press (102);   // 151.5
    drag (202);
    release (202);
    ASSERT_EQ (view.menusShown, 1);
    view.handleTeachMenuResult (1);
    EXPECT_EQ (taught, (std::vector<tvtest::Taught> ({ { Label::ESS, 151, 301 } })));

    // A region end at sample 301 lies at x 201.67, drawn in column 202.
    view.setSegmentation (tvtest::makeSegmentation (1500, { { Label::ESS, 151, 301 } }));
    const std::pair<int, bool> reach[] = { { 208, true }, { 209, false }, { 196, true }, { 195, false } };
    for (const auto& [x, inReach] : reach)
        EXPECT_EQ (view.edgeAt ({ x, 100 }).isSet(), inReach) << "x " << x;

    // At 2.6 samples per pixel four pixels hold 10.4 samples: 10 are enough.
    show (2600);
    press (101);   // 260
    drag (105);    // 270.4
    release (105);
    EXPECT_EQ (view.menusShown, 2);
}

// A dragged edge follows the pointer; the release reports the new range, as a
// move of the pin (also of the first) or as a teaching of the region's label.
TEST_F (WaveformGestureTest, DraggedEdgesReportTheirNewRange)
{
    show (1000);   // 1 sample per pixel: x = 1 + s
    view.setSegmentation (tvtest::makeSegmentation (1000, { { Label::BREATH, 600, 700 } }));
    view.setPins ({ { Label::ESS, 100, 200, false, -1 } });

    press (201);   // the pin's end
    drag (251);
    release (251);
    EXPECT_EQ (pinMoves, (std::vector<tvtest::PinMove> ({ { 0, 100, 250 } })));
    EXPECT_TRUE (taught.empty());

    press (701);   // the region's end
    drag (761);
    release (761);
    EXPECT_EQ (taught, (std::vector<tvtest::Taught> ({ { Label::BREATH, 600, 760 } })));
    EXPECT_EQ (pinMoves.size(), 1u);
}

// A selection dragged leftwards teaches the range from the pointer to the
// press, whichever label is chosen.
TEST_F (WaveformGestureTest, LeftwardSelectionTeachesItsRange)
{
    show (100000);   // 100 samples per pixel
    const std::pair<int, Label> choices[] = { { 1, Label::ESS }, { 2, Label::BREATH }, { 3, Label::VOICE } };
    for (const auto& [item, label] : choices)
    {
        taught.clear();
        press (301);
        drag (101);
        release (101);
        view.handleTeachMenuResult (item);
        EXPECT_EQ (taught, (std::vector<tvtest::Taught> ({ { label, 10000, 30000 } }))) << item;
    }
}

// Past the wave area's right edge the selection ends at the pointer's sample
// as the view stood, and then the view scrolls.
TEST_F (WaveformGestureTest, SelectionEndIsTakenBeforeTheViewScrolls)
{
    show (100000);
    view.zoomBy (10.0, 1);   // 10 samples per pixel from the start
    press (900);
    drag (1011);
    EXPECT_EQ (view.getSelectionEnd(), 10100);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 50.0);
}

// Every step of a gesture that changes what the view shows repaints it: an
// edge dragged and let go, a selection dragged, the teach menu closing.
TEST_F (WaveformGestureTest, GestureStepsRepaintTheView)
{
    show (1000);
    view.setPins ({ { Label::ESS, 100, 200, false, -1 } });
    view.setVisible (true);
    auto& repaints = recordRepaints (view);
    struct Step { const char* name; std::function<void()> run; bool repaints; };
    const Step steps[] = {
        { "selection drag", [this] { drag (601); }, true },
        { "selection release", [this] { release (601); }, true },
        { "menu closed", [this] { view.handleTeachMenuResult (9); }, true },
        { "press on an edge", [this] { press (201); }, false },
        { "edge drag", [this] { drag (251); }, true },
        { "edge release", [this] { release (251); }, true },
    };
    press (501);
    for (const auto& step : steps)
    {
        const int before = repaints.all;
        step.run();
        EXPECT_EQ (repaints.all > before, step.repaints) << step.name;
    }
    EXPECT_EQ (view.getSelectionEnd(), view.getSelectionStart());
}

// Moving off an edge ends its hover and repaints the view.
TEST_F (WaveformGestureTest, LeavingAnEdgeEndsItsHover)
{
    show (1000);
    view.setPins ({ { Label::ESS, 100, 200, false, -1 } });
    view.setVisible (true);   // only a visible component asks for repaints
    auto& repaints = recordRepaints (view);
    move (101);
    ASSERT_TRUE (view.getHoverEdge().isSet());
    const int onEdge = repaints.all;
    EXPECT_GT (onEdge, 0);
    move (150);
    EXPECT_FALSE (view.getHoverEdge().isSet());
    EXPECT_GT (repaints.all, onEdge);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::IBeamCursor);
}

} // namespace
