#include "engine/Segmentation.h"
#include "engine/Session.h"
#include "tests/engine/SessionTestSupport.h"
#include "tests/support/AddressSpaceCap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <tuple>

using tv::Label;
using tv::Session;
using tv::testing::ChangeCounter;
using tv::testing::capturePass;
using tv::testing::makeTake;

namespace
{
constexpr double kRate = 16000.0;

void expectSameSegmentation (const tv::Segmentation& a, const tv::Segmentation& b)
{
    EXPECT_EQ (a.numSamples, b.numSamples);
    EXPECT_EQ (a.sampleRate, b.sampleRate);
    EXPECT_EQ (a.essFadeSamples, b.essFadeSamples);
    EXPECT_EQ (a.breathFadeSamples, b.breathFadeSamples);
    ASSERT_EQ (a.segments.size(), b.segments.size());
    for (size_t i = 0; i < a.segments.size(); ++i)
    {
        EXPECT_EQ (a.segments[i].label, b.segments[i].label) << i;
        EXPECT_EQ (a.segments[i].start, b.segments[i].start) << i;
        EXPECT_EQ (a.segments[i].end, b.segments[i].end) << i;
    }
}

// The segmentation a session should hold: a fresh one of its current inputs.
void expectSegmentationMatchesInputs (const Session& session)
{
    const auto analysis = session.analysis();
    const auto seg = session.segmentation();
    ASSERT_NE (analysis, nullptr);
    ASSERT_NE (seg, nullptr);
    const auto calibration = session.calibration();
    expectSameSegmentation (*seg, *tv::segmentAnalysis (*analysis, session.settings(), &calibration));
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

bool sameFrames (const tv::AnalysisResult& a, const tv::AnalysisResult& b)
{
    return a.numSamples == b.numSamples && a.frames.size() == b.frames.size()
        && std::memcmp (a.frames.data(), b.frames.data(), a.frames.size() * sizeof (tv::FrameFeatures)) == 0
        && a.hfRatio == b.hfRatio && a.voiceLevelDb == b.voiceLevelDb && a.noiseFloorDb == b.noiseFloorDb;
}

class SessionTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    Session session;
    ChangeCounter changes { session };
    juce::AudioBuffer<float> take = makeTake (kRate, 4.0, 2);

    // Publishes the take and swallows the change message of the pass.
    void publishTake()
    {
        capturePass (session, take, kRate);
        ASSERT_NE (session.analysis(), nullptr);
        changes.deliver();
    }
};
} // namespace

//==============================================================================
TEST (CaptureLimit, RatesAndChannels)
{
    struct Case { double rate; int channels; int64_t limit; const char* minutes; };
    const Case cases[] = {
        { 48000.0, 2, 172800000, "60" },
        { 48000.0, 1, 172800000, "60" },
        { 44100.0, 1, 158760000, "60" },
        { 44100.0, 2, 158760000, "60" },
        { 96000.0, 2, 200000000, "34" },
        { 48000.0, 4, 100000000, "34" },
        { 48000.0, 8, 50000000, "17" },
        { 192000.0, 2, 200000000, "17" },
        { 44100.5, 1, 158761800, "60" },   // whole hertz for the minutes
    };

    for (const auto& c : cases)
    {
        const int64_t limit = tv::captureLimit (c.rate, c.channels);
        EXPECT_EQ (limit, c.limit) << c.rate << " Hz, " << c.channels << " channels";
        EXPECT_EQ (tv::captureTooLongText (limit, c.rate),
                   juce::String ("Selection too long to capture: keep it under ") + c.minutes + " minutes.");
    }
}

TEST (CaptureLimit, UnusableRatesAndChannelCounts)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : { 0.0, 0.5, 0.999, -1.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf })
    {
        EXPECT_EQ (tv::captureLimit (rate, 2), 172800000) << rate;
        EXPECT_EQ (tv::captureTooLongText (172800000, rate),
                   "Selection too long to capture: keep it under 60 minutes.") << rate;
    }

    EXPECT_EQ (tv::captureLimit (48000.0, 0), 172800000);
    EXPECT_EQ (tv::captureLimit (48000.0, -3), 172800000);

    EXPECT_EQ (tv::captureLimit (1.0, 1), 3600);
    EXPECT_EQ (tv::captureTooLongText (3600, 1.0), "Selection too long to capture: keep it under 60 minutes.");

    // Absurdly high rates: the sample count bounds the limit; nothing overflows.
    EXPECT_EQ (tv::captureLimit (1.0e300, 4), 100000000);
    EXPECT_EQ (tv::captureTooLongText (100000000, 1.0e300), "Selection too long to capture: keep it under 0 minutes.");
}

//==============================================================================
TEST_F (SessionTest, LimitAnnouncedUpFront)
{
    publishTake();
    const auto before = session.capture();

    struct Case { double rate; int channels; int64_t length; const char* text; };
    const Case refused[] = {
        { 48000.0, 2, 172800001, "Selection too long to capture: keep it under 60 minutes." },
        { 96000.0, 2, 200000001, "Selection too long to capture: keep it under 34 minutes." },
        { 48000.0, 8, 50000001, "Selection too long to capture: keep it under 17 minutes." },
        { 0.0, 1, 172800001, "Selection too long to capture: keep it under 60 minutes." },
    };

    for (const auto& c : refused)
    {
        session.beginCapture (c.rate, c.channels, c.length);
        EXPECT_TRUE (session.capturing());
        const float window[4] = {};
        const float* ptrs[1] = { window };
        session.appendCapture (ptrs, 1, 4);   // ignored: the pass is refused
        session.finishCapture();
        EXPECT_FALSE (session.capturing());
        EXPECT_EQ (changes.deliver(), 1);
        EXPECT_EQ (session.takeLastError(), c.text);
        EXPECT_EQ (session.takeLastError(), "");
        EXPECT_EQ (session.capture(), before);
    }

    // Exactly at the limit: accepted (the buffer is reserved, nothing published
    // by a pass that then delivers no sample).
    session.beginCapture (48000.0, 2, 172800000);
    session.finishCapture();
    EXPECT_EQ (changes.deliver(), 1);
    EXPECT_EQ (session.takeLastError(), "");
    EXPECT_EQ (session.capture(), before);
}

TEST (SessionCapture, LimitReachedByWindows)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // 960,000 samples over two channels at 8 kHz: 480,000 per channel, one minute.
    Session session (960000);
    ChangeCounter changes (session);
    const double rate = 8000.0;
    const auto exact = makeTake (rate, 60.0, 2);
    ASSERT_EQ (exact.getNumSamples(), 480000);

    capturePass (session, exact, rate, { 1000 }, 0);   // announced as 0: grows window by window
    EXPECT_EQ (changes.deliver(), 1);
    EXPECT_EQ (session.takeLastError(), "");
    const auto published = session.capture();
    ASSERT_NE (published, nullptr);
    EXPECT_TRUE (sameSamples (published->audio, exact));
    EXPECT_EQ (session.analysis()->numSamples, 480000);

    const char* text = "Selection too long to capture: keep it under 1 minutes.";

    // One sample more, reached by windows: dropped when the window crosses the limit.
    auto over = makeTake (rate, 60.0, 2, 9);
    over.setSize (2, 480001, true, true);
    capturePass (session, over, rate, { 1000 }, 0);
    EXPECT_EQ (changes.deliver(), 1);
    EXPECT_EQ (session.takeLastError(), text);
    EXPECT_EQ (session.takeLastError(), "");
    EXPECT_EQ (session.capture(), published);

    // Announced up front.
    session.beginCapture (rate, 2, 480001);
    session.finishCapture();
    EXPECT_EQ (session.takeLastError(), text);
    EXPECT_EQ (session.capture(), published);

    // Windows past the announced length are kept, up to the limit.
    auto shorter = makeTake (rate, 2.0, 2, 3);
    capturePass (session, shorter, rate, { 777 }, 5000);
    ASSERT_NE (session.capture(), published);
    EXPECT_TRUE (sameSamples (session.capture()->audio, shorter));

    // A refusal that nobody took is overtaken by the capture published after it.
    session.beginCapture (rate, 2, 480001);
    session.finishCapture();
    capturePass (session, shorter, rate, { 777 });
    EXPECT_EQ (session.takeLastError(), "");
}

TEST_F (SessionTest, ZeroAndOneSampleCaptures)
{
    // A pass that delivers nothing publishes nothing and keeps no error.
    session.beginCapture (kRate, 2, 0);
    session.finishCapture();
    EXPECT_EQ (changes.deliver(), 1);
    EXPECT_EQ (session.capture(), nullptr);
    EXPECT_EQ (session.takeLastError(), "");

    // finishCapture without beginCapture only sends a change message.
    session.finishCapture();
    EXPECT_EQ (changes.deliver(), 1);
    EXPECT_EQ (session.capture(), nullptr);

    const float one[1] = { 0.25f };
    const float* ptrs[1] = { one };
    session.beginCapture (kRate, 1, 0);
    session.appendCapture (ptrs, 1, 1);
    session.finishCapture();
    EXPECT_EQ (changes.deliver(), 1);

    const auto capture = session.capture();
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (capture->audio.getNumSamples(), 1);
    EXPECT_EQ (capture->audio.getSample (0, 0), 0.25f);
    EXPECT_EQ (session.analysis()->numSamples, 1);
    const auto seg = session.segmentation();
    ASSERT_NE (seg, nullptr);
    ASSERT_FALSE (seg->segments.empty());
    EXPECT_EQ (seg->segments.front().start, 0);
    EXPECT_EQ (seg->segments.back().end, 1);
}

TEST_F (SessionTest, ChannelsAndNullPointers)
{
    std::vector<float> a (3000), b (3000);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = 0.5f * std::sin ((float) i * 0.05f);
        b[i] = -0.25f;
    }

    session.beginCapture (kRate, 3, 4 * 3000);
    const float* mono[1] = { a.data() };
    session.appendCapture (mono, 1, 3000);            // one host channel fills all three
    const float* withNull[2] = { nullptr, b.data() };
    session.appendCapture (withNull, 2, 3000);        // channel 0 silent, 1 and 2 repeat the last
    session.appendCapture (mono, 0, 3000);            // no channels: silence
    session.appendCapture (nullptr, 1, 3000);         // no channel list: ignored
    const float* stereo[2] = { a.data(), b.data() };
    session.appendCapture (stereo, 2, 3000);
    session.finishCapture();

    const auto capture = session.capture();
    ASSERT_NE (capture, nullptr);
    const auto& audio = capture->audio;
    ASSERT_EQ (audio.getNumChannels(), 3);
    ASSERT_EQ (audio.getNumSamples(), 4 * 3000);

    for (int i = 0; i < 3000; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ (audio.getSample (c, i), a[(size_t) i]);
            EXPECT_EQ (audio.getSample (c, 3000 + i), c == 0 ? 0.0f : b[(size_t) i]);
            EXPECT_EQ (audio.getSample (c, 6000 + i), 0.0f);
            EXPECT_EQ (audio.getSample (c, 9000 + i), c == 0 ? a[(size_t) i] : b[(size_t) i]);
        }
    }

    // The window without channels reached the analysis as silence: capture and
    // analysis have the same length, and the frames after it line up.
    const auto analysis = session.analysis();
    EXPECT_EQ (analysis->numSamples, 4 * 3000);
    EXPECT_EQ (session.segmentation()->numSamples, 4 * 3000);
}

TEST_F (SessionTest, WindowSizesGiveTheSameResult)
{
    capturePass (session, take, kRate, take.getNumSamples());
    const auto capture = session.capture();
    const auto analysis = session.analysis();
    const auto seg = session.segmentation();

    std::mt19937 rng (7);
    std::vector<int> sizes;
    for (int i = 0; i < 400; ++i)
        sizes.push_back (1 + (int) (rng() % 3000));
    sizes[1] = 1;
    sizes[5] = 2;

    for (int64_t announced : { (int64_t) take.getNumSamples(), (int64_t) 0, (int64_t) 100 })
    {
        Session other;
        capturePass (other, take, kRate, sizes, announced);
        ASSERT_NE (other.capture(), nullptr);
        EXPECT_TRUE (sameSamples (other.capture()->audio, capture->audio)) << announced;
        EXPECT_TRUE (sameFrames (*other.analysis(), *analysis)) << announced;
        expectSameSegmentation (*other.segmentation(), *seg);
    }
}

TEST_F (SessionTest, UnusableSampleRatesCaptureAt48k)
{
    const float window[256] = {};
    const float* ptrs[1] = { window };
    for (double rate : { 0.0, 0.5, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        session.beginCapture (rate, 0, 256);
        session.appendCapture (ptrs, 1, 256);
        session.finishCapture();
        ASSERT_NE (session.capture(), nullptr);
        EXPECT_EQ (session.capture()->sampleRate, 48000.0) << rate;
        EXPECT_EQ (session.capture()->audio.getNumChannels(), 1);
        EXPECT_EQ (session.analysis()->sampleRate, 48000.0);

        // A capture handed over whole is published at the rate it was analysed at.
        auto given = std::make_shared<tv::CapturedAudio>();
        given->sampleRate = rate;
        given->audio.setSize (1, 256);
        given->audio.clear();
        session.loadCapture (given);
        ASSERT_NE (session.capture(), nullptr);
        EXPECT_EQ (session.capture()->sampleRate, 48000.0) << rate;
        EXPECT_EQ (session.analysis()->sampleRate, 48000.0);
    }
}

TEST_F (SessionTest, NewCaptureDropsPinsKeepsExamplesAndUsesThem)
{
    // Examples at full strength, so that what they change on the made-up take
    // does not hang on how near the detector's own scores are to a threshold.
    session.updateSettings ([] (tv::DetectionSettings& s) { s.teachStrength = 1.0f; });
    publishTake();
    ASSERT_TRUE (session.teach (Label::ESS, 7600, 9600, true));
    ASSERT_TRUE (session.teach (Label::BREATH, 18000, 22000, false));
    ASSERT_EQ (session.learnFromPins(), 1);
    const auto examples = session.calibration().examples;
    ASSERT_EQ (examples.size(), 2u);

    const auto other = makeTake (kRate, 3.0, 1, 5);
    capturePass (session, other, kRate);

    const auto cal = session.calibration();
    EXPECT_TRUE (cal.pins.empty());
    ASSERT_EQ (cal.examples.size(), 2u);
    EXPECT_EQ (std::memcmp (&cal.examples[1].stats, &examples[1].stats, sizeof (tv::ExampleStats)), 0);
    expectSegmentationMatchesInputs (session);

    // The taught take again: there the examples change what is found, and its
    // first segmentation already shows it.
    capturePass (session, take, kRate);
    const auto untaught = tv::segmentAnalysis (*session.analysis(), session.settings(), nullptr);
    const auto taught = session.segmentation();
    ASSERT_NE (taught, nullptr);
    const auto segmentsOf = [] (const tv::Segmentation& s)
    {
        std::vector<std::tuple<int, int64_t, int64_t>> v;
        for (const auto& g : s.segments)
            v.emplace_back ((int) g.label, g.start, g.end);
        return v;
    };
    EXPECT_NE (segmentsOf (*taught), segmentsOf (*untaught));
    expectSegmentationMatchesInputs (session);
}

// A re-segmentation that a newer change overtakes is not installed: a new
// capture drops it, and after a newer edit the one installed last is computed
// from the newest inputs. Many examples on a long take make the overtaken
// re-segmentation slow enough for the other step to finish first.
TEST_F (SessionTest, AnOvertakenSegmentationIsNotInstalled)
{
    const auto longTake = makeTake (kRate, 30.0, 1, 3);
    const auto shortTake = makeTake (kRate, 0.5, 1, 4);
    capturePass (session, longTake, kRate);

    tv::Calibration many;
    const auto analysed = session.analysis();
    for (int i = 0; i < tv::Session::maxSessionExamples; ++i)
    {
        const int64_t start = (int64_t) i * 1777 % (analysed->numSamples - 4000);
        const auto stats = tv::Calibration::statsFor (*analysed, start, start + 4000);
        if (stats.frameCount >= 2)
            many.examples.push_back ({ i % 2 == 0 ? Label::ESS : Label::BREATH, stats });
    }
    ASSERT_GT (many.examples.size(), 100u);

    const std::pair<const char*, std::function<void()>> overtakers[] = {
        { "a new capture", [&] { capturePass (session, shortTake, kRate); } },
        { "RESET", [&] { session.clearCalibration(); } },
    };
    for (const auto& [name, overtake] : overtakers)
        for (int round = 0; round < 5; ++round)
        {
            SCOPED_TRACE (std::string (name) + " " + std::to_string (round));
            session.clearCalibration();
            capturePass (session, longTake, kRate);

            std::thread hostThread ([&] { session.setCalibrationExamples (many); });
            while (session.calibration().examples.empty())
                std::this_thread::yield();
            overtake();
            hostThread.join();

            ASSERT_NE (session.segmentation(), nullptr);
            EXPECT_EQ (session.segmentation()->numSamples, session.analysis()->numSamples);
            expectSegmentationMatchesInputs (session);
        }
    changes.deliver();
}

#if TV_CAN_LIMIT_ADDRESS_SPACE
// Allocation failures while capturing: the pass is refused with the memory text,
// the previous capture stays, and the next pass works as if nothing had happened.
TEST_F (SessionTest, AllocationFailureRefusesAndKeepsPrevious)
{
    publishTake();
    const auto before = session.capture();

    using tvtest::AddressSpaceCap;

    const char* memoryText = "Not enough memory to capture this selection.";

    {
        // The announced buffer (about 1.4 GB) cannot be had.
        AddressSpaceCap cap (256u << 20);
        session.beginCapture (48000.0, 2, 172800000);
    }
    session.finishCapture();
    EXPECT_EQ (changes.deliver(), 1);
    EXPECT_EQ (session.takeLastError(), memoryText);
    EXPECT_EQ (session.capture(), before);

    {
        // Growing window by window until the buffer or the analyser runs out.
        session.beginCapture (8000.0, 2, 0);
        AddressSpaceCap cap (48u << 20);
        std::vector<float> window (8192, 0.1f);
        const float* ptrs[2] = { window.data(), window.data() };
        juce::String text;
        for (int i = 0; i < 4000 && text.isEmpty(); ++i)
        {
            session.appendCapture (ptrs, 2, (int) window.size());
            text = session.takeLastError();
        }
        EXPECT_EQ (text, memoryText);
    }
    session.finishCapture();
    EXPECT_EQ (changes.deliver(), 1);
    EXPECT_EQ (session.capture(), before);

    // The analyser was reset: a new pass gives exactly what a fresh session gives.
    capturePass (session, take, kRate);
    Session fresh;
    capturePass (fresh, take, kRate);
    EXPECT_TRUE (sameFrames (*session.analysis(), *fresh.analysis()));
    expectSameSegmentation (*session.segmentation(), *fresh.segmentation());
}
#endif

//==============================================================================
TEST_F (SessionTest, ChangeMessagesBeforeTheFirstCapture)
{
    session.updateSettings ([] (tv::DetectionSettings& s) { s.essSensitivity = 0.8f; });
    EXPECT_EQ (session.settings().essSensitivity, 0.8f);

    tv::Calibration cal;
    cal.examples.resize (2);
    cal.examples[0].stats.frameCount = 5;
    session.setCalibrationExamples (cal);
    EXPECT_EQ (session.calibration().examples.size(), 2u);
    session.clearCalibration();
    EXPECT_TRUE (session.calibration().examples.empty());

    EXPECT_FALSE (session.teach (Label::ESS, 0, 10000, false));
    EXPECT_FALSE (session.setPinRange (0, 0, 10000));
    EXPECT_EQ (session.learnFromPins(), 0);
    session.acceptDetections();
    EXPECT_EQ (session.segmentation(), nullptr);
    EXPECT_EQ (changes.deliver(), 0);
}

TEST_F (SessionTest, ChangeMessagesAfterACapture)
{
    capturePass (session, take, kRate);
    EXPECT_EQ (changes.deliver(), 1);

    struct Step { const char* name; std::function<void()> run; int messages; };
    const Step steps[] = {
        { "effective settings edit", [&] { session.updateSettings ([] (auto& s) { s.essPadMs = 12.0f; }); }, 1 },
        { "settings edit that changes nothing", [&] { session.updateSettings ([] (auto& s) { s.essPadMs = 12.0f; }); }, 0 },
        { "setSettings with the stored values", [&] { session.setSettings (session.settings()); }, 0 },
        { "teach", [&] { EXPECT_TRUE (session.teach (Label::ESS, 7600, 9600, false)); }, 1 },
        { "refused teach", [&] { EXPECT_FALSE (session.teach (Label::ESS, 100, 200, false)); }, 0 },
        { "setPinRange", [&] { EXPECT_TRUE (session.setPinRange (0, 7500, 9700)); }, 1 },
        { "refused setPinRange", [&] { EXPECT_FALSE (session.setPinRange (1, 0, 5000)); }, 0 },
        { "learn", [&] { EXPECT_EQ (session.learnFromPins(), 1); }, 1 },
        { "learn with nothing new", [&] { EXPECT_EQ (session.learnFromPins(), 0); }, 0 },
        { "acceptDetections", [&] { session.acceptDetections(); }, 1 },
        { "setCalibrationExamples", [&] { session.setCalibrationExamples (tv::Calibration()); }, 1 },
        { "reset", [&] { session.clearCalibration(); }, 1 },
        { "reset again", [&] { session.clearCalibration(); }, 1 },
        { "output mode ESS", [&] { session.setOutputMode (Label::ESS); }, 1 },
        { "output mode ESS again", [&] { session.setOutputMode (Label::ESS); }, 0 },
        { "output mode VOICE", [&] { session.setOutputMode (Label::VOICE); }, 1 },
        { "takeLastError", [&] { session.takeLastError(); }, 0 },
        { "requester operations", [&] { session.setAnalyzeRequester (this, [] {}); session.requestAnalysis();
                                         session.canRequestAnalysis(); session.clearAnalyzeRequester (this); }, 0 },
        { "accessors and direct values", [&] { session.capture(); session.analysis(); session.segmentation();
                                                session.settings(); session.calibration();
                                                session.setPreviewing (true); session.setPreviewPosition (5); }, 0 },
        { "beginCapture and windows", [&] { session.beginCapture (kRate, 1, 10); const float x[4] {}; const float* p[1] { x };
                                             session.appendCapture (p, 1, 4); }, 0 },
        { "finishCapture", [&] { session.finishCapture(); }, 1 },
        { "clearCapture", [&] { session.clearCapture(); }, 1 },
    };

    for (const auto& step : steps)
    {
        step.run();
        EXPECT_EQ (changes.deliver(), step.messages) << step.name;
        if (session.analysis() != nullptr)
            expectSegmentationMatchesInputs (session);
    }

    EXPECT_EQ (session.capture(), nullptr);
    EXPECT_EQ (session.segmentation(), nullptr);
}

// Every change of the output stem is counted, also one that a later change
// undoes: equal counts before and after a render pass mean it saw one stem.
TEST_F (SessionTest, OutputChangesCountEveryChangeOfTheStemAlsoOneUndone)
{
    struct Step { Label set; int32_t stem; uint32_t changes; };
    const Step steps[] = {
        { Label::VOICE, 0, 0 },    // the stem it holds: no change
        { Label::ESS, 1, 1 },
        { Label::ESS, 1, 1 },
        { Label::VOICE, 0, 2 },    // back where it was, yet two changes later
        { Label::BREATH, 2, 3 },
    };
    EXPECT_EQ (session.outputChanges(), 0u);
    for (const auto& step : steps)
    {
        session.setOutputMode (step.set);
        EXPECT_EQ (session.outputMode(), step.stem) << (int) step.set;
        EXPECT_EQ (session.outputChanges(), step.changes) << (int) step.set;
    }
}

TEST_F (SessionTest, UnchangedSettingsComputeNoSegmentation)
{
    publishTake();
    const auto seg = session.segmentation();
    session.updateSettings ([] (tv::DetectionSettings& s) { s.teachStrength = 0.5f; s.breathSnap = true; });
    EXPECT_EQ (session.segmentation(), seg);
    session.updateSettings ([] (tv::DetectionSettings& s) { s.teachStrength = 0.75f; });
    EXPECT_NE (session.segmentation(), seg);

    // Every value changed on its own is an effective edit.
    using Edit = std::function<void (tv::DetectionSettings&)>;
    const std::pair<const char*, Edit> edits[] = {
        { "essSensitivity", [] (auto& s) { s.essSensitivity += 0.1f; } },
        { "breathSensitivity", [] (auto& s) { s.breathSensitivity += 0.1f; } },
        { "essMinMs", [] (auto& s) { s.essMinMs += 1.0f; } },
        { "essMaxMs", [] (auto& s) { s.essMaxMs += 1.0f; } },
        { "breathMinMs", [] (auto& s) { s.breathMinMs += 1.0f; } },
        { "breathMaxMs", [] (auto& s) { s.breathMaxMs += 1.0f; } },
        { "essPadMs", [] (auto& s) { s.essPadMs += 1.0f; } },
        { "breathPadMs", [] (auto& s) { s.breathPadMs += 1.0f; } },
        { "essFadeMs", [] (auto& s) { s.essFadeMs += 1.0f; } },
        { "breathFadeMs", [] (auto& s) { s.breathFadeMs += 1.0f; } },
        { "teachStrength", [] (auto& s) { s.teachStrength += 0.1f; } },
        { "breathSnap", [] (auto& s) { s.breathSnap = ! s.breathSnap; } },
        { "essRefine", [] (auto& s) { s.essRefine = ! s.essRefine; } },
    };
    for (const auto& [name, edit] : edits)
    {
        const auto before = session.segmentation();
        session.updateSettings (edit);
        EXPECT_NE (session.segmentation(), before) << name;
    }
}

//==============================================================================
TEST_F (SessionTest, TeachingCutsPins)
{
    publishTake();
    ASSERT_TRUE (session.teach (Label::BREATH, 0, 10000, true));
    ASSERT_TRUE (session.teach (Label::ESS, 1000, 5000, false));

    auto pins = session.calibration().pins;
    ASSERT_EQ (pins.size(), 3u);
    EXPECT_EQ (pins[0].label, Label::BREATH);
    EXPECT_EQ (pins[0].start, 0);
    EXPECT_EQ (pins[0].end, 1000);
    EXPECT_EQ (pins[1].label, Label::BREATH);
    EXPECT_EQ (pins[1].start, 5000);
    EXPECT_EQ (pins[1].end, 10000);
    for (int i : { 0, 1 })
    {
        EXPECT_TRUE (pins[(size_t) i].learned);
        EXPECT_EQ (pins[(size_t) i].exampleIndex, 0);
    }
    EXPECT_EQ (pins[2].label, Label::ESS);
    EXPECT_EQ (pins[2].start, 1000);
    EXPECT_EQ (pins[2].end, 5000);
    EXPECT_FALSE (pins[2].learned);
    EXPECT_EQ (pins[2].exampleIndex, -1);

    // Touching only at the end leaves the pin whole; covering removes it.
    ASSERT_TRUE (session.teach (Label::VOICE, 10000, 12000, false));
    EXPECT_EQ (session.calibration().pins.size(), 4u);
    ASSERT_TRUE (session.teach (Label::ESS, 4000, 10000, false));
    pins = session.calibration().pins;
    ASSERT_EQ (pins.size(), 4u);   // [0,1000) B, [1000,4000) E, [10000,12000) V, [4000,10000) E
    EXPECT_EQ (pins[1].end, 4000);
    EXPECT_EQ (pins[3].start, 4000);
    EXPECT_EQ (pins[3].end, 10000);

    // Clamped to the capture, then too short for one hop: refused, nothing changes.
    EXPECT_FALSE (session.teach (Label::ESS, -50, 100, false));
    EXPECT_FALSE (session.teach (Label::ESS, 9000, 8000, false));
    EXPECT_EQ (session.calibration().pins.size(), 4u);

    // Past the end: clamped to the capture's length.
    ASSERT_TRUE (session.teach (Label::BREATH, take.getNumSamples() - 1000, take.getNumSamples() + 5000, false));
    EXPECT_EQ (session.calibration().pins.back().end, take.getNumSamples());
    expectSegmentationMatchesInputs (session);

    // A range of exactly one hop is long enough, one sample less is not; the
    // same holds for moving a pin.
    const int64_t hop = session.analysis()->hop;
    const auto count = session.calibration().pins.size();
    EXPECT_FALSE (session.teach (Label::ESS, 20000, 20000 + hop - 1, false));
    ASSERT_TRUE (session.teach (Label::ESS, 20000, 20000 + hop, false));
    ASSERT_EQ (session.calibration().pins.size(), count + 1);
    EXPECT_FALSE (session.setPinRange (0, 30000, 30000 + hop - 1));
    EXPECT_TRUE (session.setPinRange (0, 30000, 30000 + hop));

    // Learned at once, a range holding a single frame centre (in a vowel) gives
    // no example: refused.
    const int64_t centre = 40 * hop + session.analysis()->frameSize / 2;
    const auto examples = session.calibration().examples.size();
    EXPECT_FALSE (session.teach (Label::ESS, centre, centre + hop, true));
    EXPECT_EQ (session.calibration().examples.size(), examples);
}

TEST_F (SessionTest, MovingAndLearningPins)
{
    publishTake();
    ASSERT_TRUE (session.teach (Label::ESS, 7600, 9600, true));
    ASSERT_TRUE (session.teach (Label::BREATH, 18000, 22000, false));
    ASSERT_TRUE (session.teach (Label::VOICE, 30000, 34000, false));
    ASSERT_EQ (session.calibration().examples.size(), 1u);
    const auto learnedStats = session.calibration().examples[0].stats;

    // Pin 0 (learned into example 0) moved past the others: it is cut out of
    // them, unlearned, keeps its example, and the pins are sorted again.
    ASSERT_TRUE (session.setPinRange (0, 32000, 40000));
    auto pins = session.calibration().pins;
    ASSERT_EQ (pins.size(), 3u);
    EXPECT_EQ (pins[0].start, 18000);
    EXPECT_EQ (pins[1].start, 30000);
    EXPECT_EQ (pins[1].end, 32000);
    EXPECT_EQ (pins[2].label, Label::ESS);
    EXPECT_EQ (pins[2].start, 32000);
    EXPECT_FALSE (pins[2].learned);
    EXPECT_EQ (pins[2].exampleIndex, 0);
    EXPECT_FALSE (session.setPinRange (3, 0, 5000));
    EXPECT_FALSE (session.setPinRange (-1, 0, 5000));
    EXPECT_FALSE (session.setPinRange (0, 100, 200));

    // Moved in front of the others, the pin becomes the first.
    ASSERT_TRUE (session.setPinRange (2, 1000, 5000));
    pins = session.calibration().pins;
    ASSERT_EQ (pins.size(), 3u);
    EXPECT_EQ (pins[0].label, Label::ESS);
    EXPECT_EQ (pins[0].start, 1000);
    EXPECT_EQ (pins[1].start, 18000);
    EXPECT_EQ (pins[2].start, 30000);

    // LEARN refreshes example 0 in place and adds the two new pins.
    EXPECT_EQ (session.learnFromPins(), 3);
    const auto cal = session.calibration();
    ASSERT_EQ (cal.examples.size(), 3u);
    EXPECT_EQ (cal.examples[0].label, Label::ESS);
    EXPECT_NE (std::memcmp (&cal.examples[0].stats, &learnedStats, sizeof (learnedStats)), 0);
    for (const auto& pin : cal.pins)
        EXPECT_TRUE (pin.learned);
    EXPECT_EQ (session.learnFromPins(), 0);
    expectSegmentationMatchesInputs (session);
}

TEST_F (SessionTest, LearningSilenceMakesNoExample)
{
    // Digital silence from 2 s to 3.5 s.
    for (int c = 0; c < take.getNumChannels(); ++c)
        take.clear (c, 32000, 24000);
    publishTake();

    ASSERT_TRUE (session.teach (Label::BREATH, 40000, 48000, false));
    EXPECT_FALSE (session.teach (Label::BREATH, 40000, 48000, true));   // learnNow over silence: refused
    changes.deliver();
    EXPECT_EQ (session.learnFromPins(), 0);
    EXPECT_EQ (changes.deliver(), 0);   // nothing learned: no new segmentation
    EXPECT_TRUE (session.calibration().pins[0].learned);
    EXPECT_TRUE (session.calibration().examples.empty());
    EXPECT_EQ (session.learnFromPins(), 0);
    EXPECT_EQ (changes.deliver(), 0);
}

TEST_F (SessionTest, RestoredExamplesUnlinkThePins)
{
    publishTake();
    ASSERT_TRUE (session.teach (Label::ESS, 7600, 9600, true));
    const auto own = session.calibration();

    // Restoring the very examples the session holds keeps the pins' links.
    session.setCalibrationExamples (own);
    EXPECT_EQ (session.calibration().pins[0].exampleIndex, 0);
    EXPECT_TRUE (session.calibration().pins[0].learned);

    // Restoring other examples: the pins no longer point into them, so a later
    // LEARN adds a new example instead of overwriting a restored one.
    tv::Calibration restored;
    restored.examples.push_back ({ Label::BREATH, {} });
    restored.examples[0].stats.frameCount = 40;
    restored.examples[0].stats.embedding[3] = 1.5f;
    session.setCalibrationExamples (restored);

    auto cal = session.calibration();
    ASSERT_EQ (cal.pins.size(), 1u);
    EXPECT_EQ (cal.pins[0].exampleIndex, -1);
    EXPECT_FALSE (cal.pins[0].learned);

    EXPECT_EQ (session.learnFromPins(), 1);
    cal = session.calibration();
    ASSERT_EQ (cal.examples.size(), 2u);
    EXPECT_EQ (cal.examples[0].label, Label::BREATH);
    EXPECT_EQ (cal.examples[0].stats.embedding[3], 1.5f);
    EXPECT_EQ (cal.examples[1].label, Label::ESS);
    EXPECT_EQ (cal.pins[0].exampleIndex, 1);
    expectSegmentationMatchesInputs (session);
}

TEST_F (SessionTest, ExamplesAreCappedAt256)
{
    publishTake();
    tv::Calibration many;
    for (int i = 0; i < 300; ++i)
    {
        tv::Example e;
        e.label = Label::VOICE;
        e.stats.frameCount = 2 + i;
        many.examples.push_back (e);
    }

    session.setCalibrationExamples (many);
    auto cal = session.calibration();
    ASSERT_EQ (cal.examples.size(), 256u);
    EXPECT_EQ (cal.examples.back().stats.frameCount, 257);

    // Full: teaching with learnNow is refused, and a LEARN that would need a new
    // example leaves its pin unlearned.
    EXPECT_FALSE (session.teach (Label::ESS, 7600, 9600, true));
    ASSERT_TRUE (session.teach (Label::ESS, 7600, 9600, false));
    EXPECT_EQ (session.learnFromPins(), 0);
    cal = session.calibration();
    EXPECT_EQ (cal.examples.size(), 256u);
    EXPECT_FALSE (cal.pins[0].learned);

    // Everything the session holds is read back from its saved bytes.
    const auto bytes = cal.toBytes();
    EXPECT_EQ (tv::Calibration::fromBytes (bytes.getData(), bytes.getSize()).examples.size(), 256u);
}

TEST_F (SessionTest, AcceptDetectionsPinsUntouchedRegions)
{
    publishTake();
    session.updateSettings ([] (tv::DetectionSettings& s) { s.essSensitivity = 0.9f; s.breathSensitivity = 0.9f; });
    ASSERT_TRUE (session.teach (Label::BREATH, 18000, 22000, false));

    // A pin that ends exactly where a detected region after a VOICE stretch
    // starts does not touch it.
    int64_t regionStart = -1;
    {
        const auto current = session.segmentation();
        const auto& segs = current->segments;
        for (size_t i = 1; i < segs.size() && regionStart < 0; ++i)
            if (segs[i].label != Label::VOICE && segs[i].start > 23000 && segs[i - 1].label == Label::VOICE
                && segs[i - 1].end - segs[i - 1].start >= 1000)
                regionStart = segs[i].start;
    }
    ASSERT_GE (regionStart, 0);
    ASSERT_TRUE (session.teach (Label::VOICE, regionStart - 1000, regionStart, false));
    {
        const auto current = session.segmentation();
        ASSERT_TRUE (std::any_of (current->segments.begin(), current->segments.end(), [regionStart] (const tv::Segment& s)
                                  { return s.start == regionStart && s.label != Label::VOICE; }));
    }

    const auto before = session.calibration().pins;
    const auto seg = session.segmentation();

    session.acceptDetections();

    // Every ESS and BREATH region is now fixed: by the pin that touched it, or by
    // a new pin of exactly its range and label. The pins are sorted by start.
    const auto pins = session.calibration().pins;
    for (size_t i = 1; i < pins.size(); ++i)
        EXPECT_LT (pins[i - 1].start, pins[i].start);

    size_t added = 0;
    for (const auto& s : seg->segments)
    {
        if (s.label == Label::VOICE)
            continue;
        const bool touchedBefore = std::any_of (before.begin(), before.end(), [&s] (const tv::Pin& p)
                                                { return p.end > s.start && p.start < s.end; });
        const bool pinned = std::any_of (pins.begin(), pins.end(), [&s] (const tv::Pin& p)
                                         { return p.start == s.start && p.end == s.end && p.label == s.label
                                                  && ! p.learned && p.exampleIndex == -1; });
        EXPECT_TRUE (touchedBefore || pinned) << s.start;
        added += touchedBefore ? 0 : 1;
    }
    EXPECT_EQ (pins.size(), before.size() + added);
    expectSegmentationMatchesInputs (session);
}

TEST_F (SessionTest, AnalyseRequester)
{
    EXPECT_FALSE (session.requestAnalysis());
    EXPECT_FALSE (session.canRequestAnalysis());

    int firstCalls = 0, secondCalls = 0;
    int first = 0, second = 0;
    session.setAnalyzeRequester (&first, [&] { ++firstCalls; });
    EXPECT_TRUE (session.requestAnalysis());
    session.setAnalyzeRequester (&second, [&] { ++secondCalls; });   // replaces, whoever owns it
    EXPECT_TRUE (session.requestAnalysis());
    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 1);

    session.clearAnalyzeRequester (&first);   // not the owner: nothing happens
    EXPECT_TRUE (session.canRequestAnalysis());
    EXPECT_TRUE (session.requestAnalysis());
    EXPECT_EQ (secondCalls, 2);

    session.clearAnalyzeRequester (&second);
    EXPECT_FALSE (session.canRequestAnalysis());
    EXPECT_FALSE (session.requestAnalysis());

    session.setAnalyzeRequester (&first, {});   // stored, but nothing to call
    EXPECT_FALSE (session.requestAnalysis());
}
