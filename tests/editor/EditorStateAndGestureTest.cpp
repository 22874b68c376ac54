// What the editor shows after a re-read of the session (the RENDER OUTPUT
// buttons, LEARN, RESET and the learned count), which parts of the window a
// change repaints, and what the waveform's gestures report and repaint.

#include "EditorTestSupport.h"

#include "editor/MainView.h"

#include <cmath>

namespace
{
using tv::Label;
using tv::MainView;

// Two seconds of a 200 Hz tone with a burst of noise in the second half.
std::shared_ptr<const tv::CapturedAudio> toneWithNoise()
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = 48000.0;
    capture->audio.setSize (1, 96000);
    juce::Random random (11);
    for (int i = 0; i < 96000; ++i)
        capture->audio.setSample (0, i, i < 60000 ? 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0)
                                                  : 0.2f * (random.nextFloat() * 2.0f - 1.0f));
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

} // namespace
