/*
 * Tests for the segmentation engine, which turns per-frame analysis scores into labelled sample
 * ranges of VOICE, ESS and BREATH. The stages are tested in the order the engine applies them.
 * Per-frame evidence comes from the scores, the sensitivity thresholds and a noise gate. A
 * path-scoring decoder picks the frame labels using entry and switch costs. Run editing fills
 * gaps, drops runs that are too short or too long, and applies extends. Pins override the
 * detector, breath runs snap outward to energy dips, and ESS edges are refined on 1 ms
 * high-frequency blocks. Most cases build an analysis from a letter pattern with the segfix
 * fixtures and compare the letters or exact sample edges that come back.
 */
#include "engine/Segmentation.h"
#include "tests/engine/SegmentationFixtures.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <limits>

using tv::Label;
using segfix::analysisFromPattern;
using segfix::plainSettings;
using segfix::segmentPattern;

namespace
{
// Evidence value used in the decoder tests for a frame that must never be chosen as ESS or BREATH:
// it is far below any entry cost, so such a frame always stays VOICE.
constexpr float gated = -1000000.0f;

// Runs the decoder alone on hand-made evidence and returns one letter per frame, so a case can
// state its expected labels as a short string.
std::string decode (const std::vector<float>& ess, const std::vector<float>& breath)
{
    std::string out;
    for (auto l : tv::decodeFrameLabels (ess, breath))
        out += segfix::letterFor (l);
    return out;
}

// One expected segment: its label and its half-open sample range [start, end).
struct Seg { Label label; int64_t start, end; };

// The size check is an ASSERT so that a wrong segment count ends the helper before it indexes past
// the end of either vector; the name and index go into each failure message.
void expectSegments (const tv::Segmentation& s, const std::vector<Seg>& expected, const std::string& name)
{
    ASSERT_EQ (s.segments.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (s.segments[i].label, expected[i].label) << name << " segment " << i;
        EXPECT_EQ (s.segments[i].start, expected[i].start) << name << " segment " << i;
        EXPECT_EQ (s.segments[i].end, expected[i].end) << name << " segment " << i;
    }
}
} // namespace

TEST (SegmentAnalysis, DegenerateInputGivesOneVoiceSegment)
{
    struct Case { size_t frames; int64_t numSamples; int64_t end; };
    // Each case has either no frames or a sample count of zero or less. The expected end is the
    // sample count clamped at 0, so a negative count of -5 gives the segment [0, 0) while
    // numSamples itself is kept as given.
    for (const auto& c : { Case { 0, 1000, 1000 }, Case { 3, 0, 0 }, Case { 3, -5, 0 }, Case { 0, 0, 0 } })
    {
        tv::AnalysisResult a;
        a.frames.resize (c.frames);
        a.numSamples = c.numSamples;
        const auto s = tv::segmentAnalysis (a, tv::DetectionSettings(), nullptr);
        ASSERT_NE (s, nullptr);
        expectSegments (*s, { { Label::VOICE, 0, c.end } }, "degenerate");
        EXPECT_EQ (s->numSamples, c.numSamples);
        // Even without frames the result carries the default rate and fade lengths: 240 and 720
        // samples are 5 ms and 15 ms at 48 kHz.
        EXPECT_EQ (s->sampleRate, 48000.0);
        EXPECT_EQ (s->essFadeSamples, 240.0f);
        EXPECT_EQ (s->breathFadeSamples, 720.0f);
    }
}

TEST (SegmentAnalysis, ThresholdsFollowTheSensitivities)
{
    struct Case { float sensitivity, threshold; };
    // The effective threshold falls as the sensitivity rises (0.9707, 0.8022, 0.3318), so a more
    // sensitive setting lets lower scores count.
    for (const auto& c : { Case { 0.0f, 0.9707f }, Case { 0.5f, 0.8022f }, Case { 1.0f, 0.3318f } })
    {
        tv::DetectionSettings s;
        s.essSensitivity = c.sensitivity;
        s.breathSensitivity = c.sensitivity;
        const auto t = tv::effectiveThresholds (s);
        EXPECT_NEAR (t.first, c.threshold, 1e-4f) << c.sensitivity;
        // Both sensitivities are set to the same value, so the ESS and BREATH thresholds in the
        // returned pair must come out equal.
        EXPECT_EQ (t.second, t.first) << c.sensitivity;
    }
}

TEST (SegmentAnalysis, EvidenceIsTheLogitAboveTheThreshold)
{
    // Scores just below and above the threshold at two sensitivities; exact 0 and 1
    // are clamped to 1e-6 and 0.999999 before the logit.
    struct Case { float sensitivity, score; bool positive; };
    // At sensitivity 0.5 the threshold is 0.8022, so 0.80 gives negative evidence and 0.81
    // positive; at 1.0 the threshold is 0.3318, between 0.33 and 0.34.
    const Case cases[] = { { 0.5f, 0.80f, false }, { 0.5f, 0.81f, true },
                           { 1.0f, 0.33f, false }, { 1.0f, 0.34f, true } };

    for (const auto& c : cases)
    {
        auto a = analysisFromPattern ("-");
        a.frames[0].essScore = c.score;
        tv::DetectionSettings s;
        s.essSensitivity = c.sensitivity;
        std::vector<float> ess, breath;
        tv::computeFrameEvidence (a, s, nullptr, ess, breath);
        EXPECT_EQ (ess[0] > 0.0f, c.positive) << c.sensitivity << " " << c.score;
    }

    // Four one-frame scores check the clamp at both ends: 1.0 must give the same evidence as
    // 0.999999, and 0.0 the same as 1e-6.
    auto a = analysisFromPattern ("----");
    a.frames[0].essScore = 1.0f;
    a.frames[1].essScore = 0.999999f;
    a.frames[2].essScore = 0.0f;
    a.frames[3].essScore = 1e-6f;
    std::vector<float> ess, breath;
    tv::computeFrameEvidence (a, tv::DetectionSettings(), nullptr, ess, breath);
    EXPECT_EQ (ess[0], ess[1]);
    EXPECT_EQ (ess[2], ess[3]);
    // logit(0.999999) = ln(999999) is about 13.8, and 1.4 is about the logit of the 0.8022
    // threshold (ln(0.8022 / 0.1978)), so the evidence is about 12.4.
    EXPECT_NEAR (ess[0], 13.8f - 1.4f, 0.02f);   // logits of about 13.8 and -13.8
    EXPECT_NEAR (ess[2], -13.8f - 1.4f, 0.02f);
}

TEST (SegmentAnalysis, NoiseGate)
{
    // gate = noise floor + 6 dB = -64 dB: a frame exactly at the gate is gated, and
    // so is one whose level is not a number. The same with a teaching state (an
    // example too far away to give a bonus), whose evidence is worked out apart.
    tv::Calibration farExample;
    // One taught example whose embedding is all 100.0 lies far from any frame, so the teaching
    // path is exercised without a bonus changing the outcome.
    farExample.examples.resize (1);
    farExample.examples[0].stats.frameCount = 2;
    std::fill (std::begin (farExample.examples[0].stats.embedding), std::end (farExample.examples[0].stats.embedding), 100.0f);

    struct Case { float energyDb; const char* expected; };
    for (const tv::Calibration* calibration : { (const tv::Calibration*) nullptr, (const tv::Calibration*) &farExample })
    {
        // -64 dB sits exactly on the gate and must be gated, -63.99 dB is just above it, and a NaN
        // level must be gated as well. The same three levels run with and without the taught
        // calibration.
        for (const auto& c : { Case { -64.0f, "-" }, Case { -63.99f, "E" }, Case { std::nanf (""), "-" } })
        {
            auto a = analysisFromPattern ("E");
            a.frames[0].energyDb = c.energyDb;
            EXPECT_EQ (segmentPattern (a, plainSettings(), calibration), c.expected) << c.energyDb << (calibration ? " taught" : "");
        }
    }

    // Every frame is gated here, so the result must still be one VOICE segment that covers the
    // whole capture rather than no segments at all.
    const auto silent = analysisFromPattern ("..........");
    const auto s = tv::segmentAnalysis (silent, plainSettings(), nullptr);
    expectSegments (*s, { { Label::VOICE, 0, silent.numSamples } }, "all gated");
}

TEST (DecodeFrameLabels, EntryCostsAndTies)
{
    struct Case { std::vector<float> ess, breath; const char* expected; };
    // Ties are settled by these cases. VOICE then BREATH scores 0 + (10 - 2) = 8, while ESS then
    // BREATH scores 4 - 2 + 10 less the switch cost. The tie at an ESS evidence of 4.0 therefore
    // pins the direct switch at 4, and 4.001 tips the path to "EB". In "E-E" each ESS frame pays
    // the entry once: 3 + 0 + 3 = 6 beats holding ESS through -20.
    const Case cases[] = {
        { { 2.0f }, { 0.0f }, "-" },               // evidence must exceed the entry cost of 2
        { { 2.001f }, { 0.0f }, "E" },
        { { 3.0f }, { 3.0f }, "E" },               // tie between ESS and BREATH: ESS
        { { 3.0f }, { 3.001f }, "B" },
        { { 1.0f }, { 2.5f }, "B" },
        { { gated }, { gated }, "-" },
        { { 1.5f, 1.5f }, { -9.0f, -9.0f }, "EE" },    // summed evidence 3 pays the entry
        { { 1.0f, 1.0f }, { -9.0f, -9.0f }, "--" },    // summed 2 ties with VOICE: VOICE
        { { 4.0f, -10.0f }, { -10.0f, 10.0f }, "-B" },     // entering BREATH from VOICE ties with switching from ESS
        { { 4.001f, -10.0f }, { -10.0f, 10.0f }, "EB" },
        { { -10.0f, 10.0f }, { 4.0f, -10.0f }, "-E" },     // and entering ESS with switching from BREATH
        { { -10.0f, 10.0f }, { 4.001f, -10.0f }, "BE" },
        { { 5.0f, -20.0f, 5.0f }, { -20.0f, -20.0f, -20.0f }, "E-E" },
        { { 2.0f, -10.0f }, { -9.0f, -9.0f }, "--" },      // staying in VOICE ties with leaving ESS: VOICE
        { { -9.0f, -9.0f }, { 2.0f, -10.0f }, "--" },      // likewise with leaving BREATH
        { {}, {}, "" },
    };

    for (const auto& c : cases)
    {
        std::string name;
        for (float v : c.ess)
            name += std::to_string (v) + " ";
        // The ESS evidence values go into the failure message because many cases share the same
        // expected string.
        EXPECT_EQ (decode (c.ess, c.breath), c.expected) << name;
    }
}

TEST (DecodeFrameLabels, LongCapturesKeepTheTransitionCosts)
{
    // A long stretch of very strong evidence drives the path scores to about 1e8,
    // where a float cannot tell 3 from 0 any more. The ESS run at the end must
    // still be found.
    std::vector<float> ess (100000, 1000.0f), breath (100000, gated);
    for (int i = 0; i < 30; ++i)
    {
        ess.push_back (-20.0f);
        breath.push_back (-20.0f);
    }
    for (int i = 0; i < 20; ++i)
    {
        ess.push_back (3.0f);
        breath.push_back (-20.0f);
    }
    ess.push_back (-20.0f);
    breath.push_back (-20.0f);

    const auto labels = tv::decodeFrameLabels (ess, breath);
    // Frames 100030 to 100049 are the 20 frames of evidence 3. Each has to be ESS, because 20 × 3
    // = 60 easily pays the entry cost of 2.
    for (size_t f = 100030; f < 100050; ++f)
        ASSERT_EQ (labels[f], Label::ESS) << f;
    // The last of the 30 frames at -20 just before the ESS stretch, and the final -20 frame after
    // it, must both fall back to VOICE.
    EXPECT_EQ (labels[100029], Label::VOICE);
    EXPECT_EQ (labels.back(), Label::VOICE);
}

TEST (SegmentAnalysis, NullCalibrationEqualsEmptyCalibration)
{
    // The pattern mixes ESS, BREATH, VOICE and silent '.' frames so that every stage sees some
    // input. A null calibration and a default-constructed one must then give identical
    // descriptions.
    const auto a = analysisFromPattern ("--EEEE----BBBBBBBBBBBB---E-.....EE");
    const tv::Calibration empty;
    const auto withNull = tv::segmentAnalysis (a, tv::DetectionSettings(), nullptr);
    const auto withEmpty = tv::segmentAnalysis (a, tv::DetectionSettings(), &empty);
    EXPECT_EQ (segfix::describe (*withNull), segfix::describe (*withEmpty));
}

// Run editing at 48 kHz: ESS gaps up to 3 frames and BREATH gaps up to 8 are
// filled, then too short and too long runs removed, then the extends applied.
TEST (SegmentAnalysis, RunEditing)
{
    // Each builder starts from plainSettings and changes only the ESS or BREATH duration limits
    // and extend that a case needs.
    const auto withEss = [] (float minMs, float maxMs, float padMs)
    {
        auto s = plainSettings();
        s.essMinMs = minMs;
        s.essMaxMs = maxMs;
        s.essPadMs = padMs;
        return s;
    };
    const auto withBreath = [] (float minMs, float padMs)
    {
        auto s = plainSettings();
        s.breathMinMs = minMs;
        s.breathPadMs = padMs;
        return s;
    };
    // At 48 kHz with a 256-sample hop there are 0.1875 frames per ms, so 26.67 ms is exactly a
    // 5-frame extend.
    const float fiveFrames = 5.0f / 0.1875f;   // 26.67 ms
    // 600 ms × 0.1875 = 112.5 frames. A run of 113 is the longest kept and 114 is removed, as is 4
    // against the minimum of 20 ms × 0.1875 = 3.75 frames.
    const std::string longEss (113, 'E');

    struct Case { const char* name; std::string pattern; tv::DetectionSettings settings; std::string expected; };
    // A negative extend of -10 ms is -10 frames, but a run never shrinks below its minimum. The
    // excess over the minimum is split evenly between the two ends: 12 ESS frames less a minimum
    // of 4 leaves 8, so 4 come off each end. With 13 frames the 9 excess frames leave one extra
    // frame, and a run of 5 with an excess of 1 is not shrunk. For BREATH, 60 ms × 0.1875 = 11.25
    // rounds to 12, so 20 frames become 12.
    const Case cases[] = {
        { "ESS gap of 3 is filled", "EEEE---EEEE", plainSettings(), "EEEEEEEEEEE" },
        { "ESS gap of 4 stays", "EEEE----EEEE", plainSettings(), "EEEE----EEEE" },
        { "BREATH gap of 8 is filled", "BBBB--------BBBB", plainSettings(), "BBBBBBBBBBBBBBBB" },
        { "BREATH gap of 9 stays", "BBBB---------BBBB", plainSettings(), "BBBB---------BBBB" },
        { "neighbours of different labels", "-EEEE-BBBB-", plainSettings(), "-EEEE-BBBB-" },
        { "a gap of several runs stays", "EEEE-B-EEEE", plainSettings(), "EEEE-B-EEEE" },
        { "ESS run of the minimum stays", "--EEEE--", withEss (20, 600, 0), "--EEEE--" },
        { "ESS run one frame short goes", "--EEE--", withEss (20, 600, 0), "-------" },
        { "ESS run of the maximum stays", "-" + longEss + "-", withEss (20, 600, 0), "-" + longEss + "-" },
        { "ESS run one frame too long goes whole", "-" + longEss + "E-", withEss (20, 600, 0), std::string (116, '-') },
        { "gap merging comes before the minimum", "--EE-EE--", withEss (20, 600, 0), "--EEEEE--" },
        { "extend takes VOICE frames only", "---B--EEEE--------", withEss (1, 600, fiveFrames), "-EEBEEEEEEEEEEE---" },
        { "extend stops at the capture's ends", "EEEE--", withEss (1, 600, fiveFrames), "EEEEEE" },
        { "negative extend keeps the minimum", "--EEEEEEEEEEEE--", withEss (20, 600, -10.0f / 0.1875f), "------EEEE------" },
        { "short runs are not shrunk", "--EEEEE--", withEss (20, 600, -10.0f / 0.1875f), "--EEEEE--" },
        { "negative extend with an odd excess keeps the minimum", "--" + std::string (13, 'E') + "--",
          withEss (20, 600, -10.0f / 0.1875f), "------EEEEE------" },
        { "negative BREATH extend keeps the BREATH minimum", "--" + std::string (20, 'B') + "--",
          withBreath (60, -10.0f / 0.1875f), "------" + std::string (12, 'B') + "------" },
        { "all VOICE", "-----", plainSettings(), "-----" },
    };

    // Each case decodes its pattern under its own settings and is named in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ (segmentPattern (analysisFromPattern (c.pattern), c.settings), c.expected) << c.name;
}

// The same durations at 44.1 kHz (0.172265625 frames per ms): ESS gaps up to
// 3 frames, BREATH gaps up to 7, ESS runs of 3 to 103 frames, BREATH runs of 10
// to 517, an ESS extend of 5 ms is one frame and a BREATH extend of 0 none.
TEST (SegmentAnalysis, RunEditingAt44100)
{
    const auto at44100 = [] (const std::string& pattern)
    {
        auto a = analysisFromPattern (pattern);
        // Only the sample rate changes; the hop stays the same, so the frames per ms become 44100
        // / 256 / 1000 = 0.172265625.
        a.sampleRate = 44100.0;
        return a;
    };
    const auto defaults = [] (float essPadMs)
    {
        tv::DetectionSettings s;   // ESS 20 to 600 ms, BREATH 60 to 3000 ms, BREATH extend 0
        // Breath snapping and ESS refinement are switched off so that run editing alone decides
        // the frame edges in these cases.
        s.breathSnap = false;
        s.essRefine = false;
        s.essPadMs = essPadMs;
        return s;
    };
    const auto run = [] (char c, int n)   { return std::string ((size_t) n, c); };

    struct Case { const char* name; std::string pattern; float essPadMs; std::string expected; };
    // The millisecond limits become frame counts by rounding to the nearest whole frame: 20 ms
    // gives 3.45 and so 3, 600 ms gives 103.4 and so 103, 60 ms gives 10.3 and so 10, 3000 ms
    // gives 516.8 and so 517, and a 5 ms extend gives 0.86 and so 1.
    const Case cases[] = {
        { "ESS gap of 3 is filled", "-" + run ('E', 4) + "---" + run ('E', 4) + "-", 0.0f, "-" + run ('E', 11) + "-" },
        { "ESS gap of 4 stays", "-" + run ('E', 4) + "----" + run ('E', 4) + "-", 0.0f, "-" + run ('E', 4) + "----" + run ('E', 4) + "-" },
        { "BREATH gap of 7 is filled", "-" + run ('B', 10) + run ('-', 7) + run ('B', 10) + "-", 0.0f, "-" + run ('B', 27) + "-" },
        { "BREATH gap of 8 stays", "-" + run ('B', 10) + run ('-', 8) + run ('B', 10) + "-", 0.0f,
          "-" + run ('B', 10) + run ('-', 8) + run ('B', 10) + "-" },
        { "ESS run of 3 stays", "--EEE--", 0.0f, "--EEE--" },
        { "ESS run of 2 goes", "--EE--", 0.0f, "------" },
        { "ESS run of 103 stays", "-" + run ('E', 103) + "-", 0.0f, "-" + run ('E', 103) + "-" },
        { "ESS run of 104 goes", "-" + run ('E', 104) + "-", 0.0f, run ('-', 106) },
        { "BREATH run of 10 stays, no BREATH extend", "--" + run ('B', 10) + "--", 0.0f, "--" + run ('B', 10) + "--" },
        { "BREATH run of 9 goes", "--" + run ('B', 9) + "--", 0.0f, run ('-', 13) },
        { "BREATH run of 517 stays", "-" + run ('B', 517) + "-", 0.0f, "-" + run ('B', 517) + "-" },
        { "BREATH run of 518 goes", "-" + run ('B', 518) + "-", 0.0f, run ('-', 520) },
        { "ESS extend of 5 ms is one frame", "--EEEE--", 5.0f, "-EEEEEE-" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (segmentPattern (at44100 (c.pattern), defaults (c.essPadMs)), c.expected) << c.name;
}

TEST (SegmentAnalysis, FrameEdgesAndWholeCaptureCover)
{
    // The edge between frames 0 and 1 lies at N / 2 + h / 2 = 640.
    const auto a = analysisFromPattern ("E---");
    // With frame centres at f × 256 + 512, frames 0 and 1 centre at 512 and 768, and the ESS
    // segment ends at their midpoint, 640.
    expectSegments (*tv::segmentAnalysis (a, plainSettings(), nullptr),
                    { { Label::ESS, 0, 640 }, { Label::VOICE, 640, a.numSamples } }, "edges");

    const auto voice = analysisFromPattern ("-----");
    expectSegments (*tv::segmentAnalysis (voice, plainSettings(), nullptr),
                    { { Label::VOICE, 0, voice.numSamples } }, "one segment");
}

TEST (SegmentAnalysis, ExtendIsAppliedInSamplesWhenEssEdgesAreRefined)
{
    // 3 ms is one frame when applied to frames, 144 samples when applied to the
    // refined edges (no 1 ms block is strong here, so only the extend acts).
    auto a = analysisFromPattern ("----EEEE------");
    // One high-frequency ratio per 48-sample (1 ms) block, all at 0.1, so no block is strong and
    // refinement finds no stretch to trim to.
    a.hfRatio.assign ((size_t) (a.numSamples / 48 + 1), 0.1f);
    auto s = plainSettings();
    s.essPadMs = 3.0f;

    s.essRefine = true;
    // ESS frames 4 to 7 have frame edges 1408 and 2432, the midpoints of the neighbouring frame
    // centres. Refined edges take the extend in samples: 3 ms × 48 = 144.
    expectSegments (*tv::segmentAnalysis (a, s, nullptr),
                    { { Label::VOICE, 0, 1408 - 144 }, { Label::ESS, 1408 - 144, 2432 + 144 }, { Label::VOICE, 2432 + 144, a.numSamples } },
                    "refined");

    s.essRefine = false;
    // On frames the 3 ms extend is 3 × 0.1875 = 0.5625, which rounds to one whole frame of 256
    // samples.
    expectSegments (*tv::segmentAnalysis (a, s, nullptr),
                    { { Label::VOICE, 0, 1408 - 256 }, { Label::ESS, 1408 - 256, 2432 + 256 }, { Label::VOICE, 2432 + 256, a.numSamples } },
                    "frames");
}

TEST (SegmentAnalysis, PinsOverrideTheDetector)
{
    // A pin with the given label over the half-open sample range [start, end); the last two fields
    // are fixed for every case here.
    const auto pin = [] (Label l, int64_t start, int64_t end) { return tv::Pin { l, start, end, false, -1 }; };
    // Sample position of frame f's centre, with a 256-sample hop and a first centre at 512. A pin
    // holds a frame when the frame's centre lies in the pin.
    const auto centre = [] (int f) { return (int64_t) f * 256 + 512; };
    auto shortEss = plainSettings();
    shortEss.essMinMs = 20.0f;

    struct Case { const char* name; std::string pattern; std::vector<tv::Pin> pins; tv::DetectionSettings settings; std::string expected; };
    // Pins are half-open. [centre(2), centre(6)) holds frames 2 to 5, and the later BREATH pin
    // over frames 4 to 7 wins where the two overlap. A pin starting one sample after centre(2) and
    // ending at centre(3) holds no centre. Ranges beyond the capture are cut to the frames that
    // exist.
    const Case cases[] = {
        { "a later pin wins where pins overlap", "----------",
          { pin (Label::ESS, centre (2), centre (6)), pin (Label::BREATH, centre (4), centre (8)) }, plainSettings(), "--EEBBBB--" },
        { "a pin holding no frame centre changes nothing", "----------",
          { pin (Label::ESS, centre (2) + 1, centre (3)) }, plainSettings(), "----------" },
        { "a pin shorter than the minimum still counts", "----------",
          { pin (Label::ESS, centre (2), centre (3)) }, shortEss, "--E-------" },
        { "a NEITHER pin forces VOICE", "--EEEE----",
          { pin (Label::VOICE, centre (3), centre (5)) }, plainSettings(), "--E--E----" },
        { "pins reaching beyond the capture", "-----",
          { pin (Label::BREATH, -100000, centre (1) + 1), pin (Label::ESS, centre (4), INT64_MAX) }, plainSettings(), "BB--E" },
    };

    for (const auto& c : cases)
    {
        // The pins are handed over through the calibration, which is rebuilt for every case so
        // that pins never carry over between cases.
        tv::Calibration calibration;
        calibration.pins = c.pins;
        EXPECT_EQ (segmentPattern (analysisFromPattern (c.pattern), c.settings, &calibration), c.expected) << c.name;
    }
}

//==============================================================================
// Breath snapping.

namespace
{
// 240 frames at -45 dB with a BREATH run over frames [first, first + 30): the
// level never counts as quiet, so a walk goes as far as it may (56 frames at
// 48 kHz) unless something stops it.
tv::AnalysisResult snapFixture (int first = 100)
{
    // The flat -45 dB level never counts as quiet, so a walk runs its full 56 frames each way:
    // from frame 100 to 44 and from frame 129 to 185.
    auto a = analysisFromPattern (std::string (240, '-'));
    for (auto& f : a.frames)
        f.energyDb = -45.0f;
    for (int f = first; f < first + 30; ++f)
        a.frames[(size_t) f].breathScore = 0.99f;
    return a;
}

void setLevel (tv::AnalysisResult& a, int first, int end, float energyDb)
{
    for (int f = first; f < end; ++f)
        a.frames[(size_t) f].energyDb = energyDb;
}

tv::DetectionSettings snapSettings (bool snap = true)
{
    auto s = plainSettings();
    s.breathSnap = snap;
    s.breathMinMs = 60.0f;
    return s;
}

// Expected letters with BREATH over the half-open frame range [start, end) and VOICE elsewhere.
std::string breathOver (int start, int end, int total = 240)
{
    return std::string ((size_t) start, '-') + std::string ((size_t) (end - start), 'B') + std::string ((size_t) (total - end), '-');
}
} // namespace

TEST (BreathSnapping, WalksAndTheirStops)
{
    // Each case may change the fixture, set the override text (nullptr leaves it unset) and choose
    // the breathSnap setting.
    struct Case { const char* name; std::function<void (tv::AnalysisResult&)> change; const char* variable; bool setting; std::string expected; };
    const auto none = [] (tv::AnalysisResult&) {};
    // The override text is read as comma-separated fields in this order: ceiling, settle count,
    // dip tolerance, prefer-farthest, shape test, flat tolerance, peak drop, noise margin and
    // voiced periodicity. So "0.5,3,3,0" asks for the nearest qualifying frame, "0.5,3,-1" and
    // "0.5,3,0" change only the dip tolerance, and "0.5,3,3,1,1,0" sets the flat tolerance to 0. A
    // walk stops at a VOICE frame only if its ess score is above 0.5 and also above its breath
    // score.
    const Case cases[] = {
        { "walks of at most 56 frames", none, nullptr, true, breathOver (44, 186) },
        { "switched off", none, nullptr, false, breathOver (100, 130) },
        { "an ESS frame next to the run", [] (tv::AnalysisResult& a) { a.frames[99].essScore = 0.999999f; }, nullptr, true,
          breathOver (44, 186).replace (99, 1, "E").replace (44, 55, std::string (55, '-')) },
        { "a VOICE frame with an ess score above 0.5", [] (tv::AnalysisResult& a) { a.frames[80].essScore = 0.6f; }, nullptr, true, breathOver (81, 186) },
        { "an ess score of exactly 0.5", [] (tv::AnalysisResult& a) { a.frames[80].essScore = 0.5f; }, nullptr, true, breathOver (44, 186) },
        { "an ess score above 0.5 but equal to the breath score",
          [] (tv::AnalysisResult& a) { a.frames[80].essScore = a.frames[80].breathScore = 0.6f; }, nullptr, true, breathOver (44, 186) },
        { "nearest qualifying frame", none, "0.5,3,3,0", true, breathOver (100, 130) },
        { "negative dip tolerance", none, "0.5,3,-1", true, breathOver (100, 130) },
        { "a dip tolerance of 0 takes frames at the lowest level", none, "0.5,3,0", true, breathOver (44, 186) },
        { "a frame below -100 dB ends the walk and is kept", [] (tv::AnalysisResult& a) { setLevel (a, 80, 86, -120.0f); },
          nullptr, true, breathOver (85, 186) },
        { "24 frames at -90 dB put the noise estimate (rank (count - 1) / 10) at -72 dB: a shelf at -60 dB is not quiet",
          [] (tv::AnalysisResult& a) { setLevel (a, 0, 24, -90.0f); setLevel (a, 60, 80, -60.0f); a.voiceLevelDb = -40.0f; },
          nullptr, true, breathOver (61, 186) },
        { "the noise floor caps the quiet level 12 dB above it: a shelf at -60 dB is quiet",
          [] (tv::AnalysisResult& a) { setLevel (a, 60, 80, -60.0f); a.voiceLevelDb = -40.0f; }, nullptr, true, breathOver (73, 186) },
        { "with no flat tolerance, a quiet level equal to the one three frames back is no longer falling: the same dip",
          [] (tv::AnalysisResult& a) { setLevel (a, 60, 80, -60.0f); a.voiceLevelDb = -40.0f; }, "0.5,3,3,1,1,0", true, breathOver (73, 186) },
        { "a shelf exactly at the quiet level (-58 dB) is not quiet",
          [] (tv::AnalysisResult& a) { setLevel (a, 60, 80, -58.0f); a.voiceLevelDb = -40.0f; }, nullptr, true, breathOver (61, 186) },
        { "a shelf exactly at the low level (voice level - 38 dB = -50 dB) is not quiet",
          [] (tv::AnalysisResult& a) { setLevel (a, 60, 80, -50.0f); a.voiceLevelDb = -12.0f; }, nullptr, true, breathOver (59, 186) },
        { "a rise of exactly 9 dB above the lowest level does not end the walk",
          [] (tv::AnalysisResult& a) { setLevel (a, 60, 80, -36.0f); }, nullptr, true, breathOver (44, 186) },
        { "the run's peak includes its last frame (-40 dB there, -45 dB before): a shelf at -52 dB is quiet",
          [] (tv::AnalysisResult& a)
          {
              setLevel (a, 131, 132, -20.0f);
              setLevel (a, 60, 80, -52.0f);
              a.voiceLevelDb = -40.0f;
              a.noiseFloorDb = -95.0f;
          }, nullptr, true, breathOver (73, 186) },
        { "with the shape test off, a periodicity of 0.55 is not voiced",
          [] (tv::AnalysisResult& a)
          {
              for (int f = 97; f < 100; ++f)
              {
                  a.frames[(size_t) f].periodicity = 0.55f;
                  a.frames[(size_t) f].cepstralPeak = 4.0f;
              }
          }, "0.5,3,3,1,0", true, breathOver (98, 132) },
        { "frames below the low level settle the walk at once (voice level - 38 dB above the run)",
          [] (tv::AnalysisResult& a) { a.voiceLevelDb = 0.0f; }, nullptr, true, breathOver (98, 132) },
        { "a breath score equal to the ceiling is breathy, so such frames do not settle",
          [] (tv::AnalysisResult& a)
          {
              a.voiceLevelDb = 0.0f;
              for (int f = 0; f < 240; ++f)
                  if (f < 100 || f >= 130)
                      a.frames[(size_t) f].breathScore = 0.5f;
          }, nullptr, true, breathOver (44, 186) },
        { "variable 0 switches it off", none, "0", true, breathOver (100, 130) },
        { "variable 0.5 switches it on", none, "0.5", false, breathOver (44, 186) },
        { "empty variable: the setting decides", none, "", false, breathOver (100, 130) },
        { "unreadable variable: the setting decides", none, "abc", true, breathOver (44, 186) },
        { "negative ceiling switches it off", none, "-1", true, breathOver (100, 130) },
        { "huge settle count", none, "0.4,99999999999", true, breathOver (44, 186) },
        { "a run at frame 0", [] (tv::AnalysisResult& a)
          {
              for (int f = 0; f < 240; ++f)
                  a.frames[(size_t) f].breathScore = f < 30 ? 0.99f : 0.0f;
          }, nullptr, true, breathOver (0, 86) },
    };

    for (const auto& c : cases)
    {
        // Declared first in the loop body, so the override lasts through this case's segmentation
        // and ends with the iteration.
        segfix::ScopedBreathSnapVariable variable (c.variable);
        // A fresh fixture for each case, so the change a case makes never reaches the next one.
        auto a = snapFixture();
        c.change (a);
        EXPECT_EQ (segmentPattern (a, snapSettings (c.setting)), c.expected) << c.name;
    }
}

TEST (BreathSnapping, ExtendsToTheEnergyDip)
{
    // A dip of -65 dB over frames 70..79 left of the run: the walk settles in it
    // and the run grows to the farthest frame within 3 dB of the dip's floor that
    // the walk kept (73), or to the nearest one (77; on the right, where the level
    // is flat, the nearest is the run's own edge).
    auto a = snapFixture();
    // A 10-frame dip to -65 dB on the left of the run, between frames 70 and 79.
    for (int f = 70; f < 80; ++f)
        a.frames[(size_t) f].energyDb = -65.0f;

    segfix::ScopedBreathSnapVariable unset (nullptr);
    // With no override the farthest frame within 3 dB of the dip floor that the walk kept is frame
    // 73, so the run starts there. The right walk still goes its full 56 frames to 185.
    EXPECT_EQ (segmentPattern (a, snapSettings()), breathOver (73, 186));

    segfix::ScopedBreathSnapVariable nearest ("0.5,3,3,0");
    // With "0.5,3,3,0" the nearest qualifying frame is taken instead: frame 77 on the left. On the
    // flat right side the nearest is frame 129, so the run's end stays at 130.
    EXPECT_EQ (segmentPattern (a, snapSettings()), breathOver (77, 130));
}

TEST (BreathSnapping, VariableIsReadLikeItsFormat)
{
    struct Case { const char* text; int count; float ceiling; int settle; };
    const float inf = std::numeric_limits<float>::infinity();
    // The count is the number of leading fields read. Reading stops at the first field that cannot
    // be read: "0.4 ,2" and "0.4;2" give 1. A leading space before a field is accepted.
    // Out-of-range numbers become infinity for the ceiling and INT_MAX or INT_MIN for the settle
    // count, and "2.5" as a settle count reads as 2. Unread fields keep their defaults of 0.5 and
    // 3.
    const Case cases[] = {
        { "", 0, 0.5f, 3 },
        { " ", 0, 0.5f, 3 },
        { "abc", 0, 0.5f, 3 },
        { "0", 1, 0.0f, 3 },
        { "0.5", 1, 0.5f, 3 },
        { "-1", 1, -1.0f, 3 },
        { "inf", 1, inf, 3 },
        { "1e400", 1, inf, 3 },
        { "0.4,2", 2, 0.4f, 2 },
        { "0.4, 2", 2, 0.4f, 2 },
        { "0.4 ,2", 1, 0.4f, 3 },
        { "0.4;2", 1, 0.4f, 3 },
        { "0.4,2.5", 2, 0.4f, 2 },
        { "0.4,x", 1, 0.4f, 3 },
        { "0.4,99999999999", 2, 0.4f, INT_MAX },
        { "0.4,-99999999999", 2, 0.4f, INT_MIN },
    };

    for (const auto& c : cases)
    {
        tv::BreathSnap t;
        // A new BreathSnap for each case, so fields from an earlier case never show through.
        EXPECT_EQ (t.readOverride (c.text), c.count) << '"' << c.text << '"';
        EXPECT_EQ (t.breathCeiling, c.ceiling) << '"' << c.text << '"';
        EXPECT_EQ (t.settleCount, c.settle) << '"' << c.text << '"';
    }

    tv::BreathSnap t;
    // "nan" counts as a read field and stores NaN, which is why it is tested apart with isnan
    // rather than with EXPECT_EQ.
    EXPECT_EQ (t.readOverride ("nan"), 1);
    EXPECT_TRUE (std::isnan (t.breathCeiling));
    // A null text reads no fields.
    EXPECT_EQ (t.readOverride (nullptr), 0);

    tv::BreathSnap all;
    // All nine fields at once, each set to a value that differs from its default so that every one
    // can be checked.
    EXPECT_EQ (all.readOverride ("0.25,4,2.5,0,0,1.5,20,4,0.6"), 9);
    EXPECT_EQ (all.breathCeiling, 0.25f);
    EXPECT_EQ (all.settleCount, 4);
    EXPECT_EQ (all.dipToleranceDb, 2.5f);
    EXPECT_FALSE (all.preferFarthest);
    EXPECT_FALSE (all.shapeTest);
    EXPECT_EQ (all.flatToleranceDb, 1.5f);
    EXPECT_EQ (all.peakDropDb, 20.0f);
    EXPECT_EQ (all.noiseMarginDb, 4.0f);
    EXPECT_EQ (all.voicedPeriodicity, 0.6f);
    // maxWalk comes from the frame rate rather than from the text, so it keeps the 56 that the
    // default constructor gives at 48 kHz.
    EXPECT_EQ (all.maxWalk, 56);   // not set by the variable
}

// A host may run with a decimal comma; the variable is still read with a point.
TEST (BreathSnapping, VariableIsReadTheSameWithADecimalComma)
{
    // Build a small locale whose numbers use a decimal comma.
    const auto dir = juce::File::createTempFile ("tv-locale");
    // createTempFile only supplies a unique name; the directory is made here to hold the locale
    // source and the compiled locale.
    ASSERT_TRUE (dir.createDirectory());
    dir.getChildFile ("comma.def").replaceWithText ("LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                                    "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    // The locale copies POSIX character handling and defines only the numeric category with a
    // comma decimal point, which is all the test needs.
    const auto command = "localedef -c -i '" + dir.getChildFile ("comma.def").getFullPathName() + "' -f UTF-8 '"
                         + dir.getChildFile ("comma.UTF-8").getFullPathName() + "' > /dev/null 2>&1";
    // The exit status is ignored: whether the locale was built is judged by whether setlocale
    // accepts it.
    std::system (command.toRawUTF8());

    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    // LOCPATH makes the C library look for the locale by name inside the temporary directory.
    setenv ("LOCPATH", dir.getFullPathName().toRawUTF8(), 1);
    const bool active = std::setlocale (LC_NUMERIC, "comma.UTF-8") != nullptr;

    int count = -1;
    tv::BreathSnap t;
    std::string snapped;
    float plainRead = -1.0f;
    if (active)
    {
        // All results are captured while the comma locale is active. The locale is then restored
        // before any assertion, so a failing check cannot leave later tests running with a decimal
        // comma.
        plainRead = std::strtof ("0.5", nullptr);
        count = t.readOverride ("0.4,2,2.5");
        segfix::ScopedBreathSnapVariable variable ("0.5");
        snapped = segmentPattern (snapFixture(), snapSettings (false));
    }

    // The previous locale, the environment and the directory are restored on every path, including
    // the skip below.
    std::setlocale (LC_NUMERIC, previous.c_str());
    unsetenv ("LOCPATH");
    dir.deleteRecursively();

    if (! active)
        GTEST_SKIP() << "no locale with a decimal comma could be built (localedef and the locales package are needed)";

    // strtof under the comma locale stops at the '.', so it reads 0. This shows the locale was
    // really in force while readOverride still read "0.4,2,2.5" with points.
    EXPECT_EQ (plainRead, 0.0f);   // the locale is in force: the C library stops at the point
    EXPECT_EQ (count, 3);
    EXPECT_EQ (t.breathCeiling, 0.4f);
    EXPECT_EQ (t.settleCount, 2);
    EXPECT_EQ (t.dipToleranceDb, 2.5f);
    EXPECT_EQ (snapped, breathOver (44, 186));
}

TEST (BreathSnapping, DefaultsFollowTheFrameRate)
{
    // 48000 / 1000 / 256 = 0.1875 frames per ms, the frame rate that all the 48 kHz fixtures use.
    const auto t = tv::BreathSnap::forFrameRate (48000.0 / 1000.0 / 256.0);
    EXPECT_EQ (t.smoothRadius, 2);
    EXPECT_EQ (t.voicedRunLimit, 3);
    EXPECT_EQ (t.maxWalk, 56);
    EXPECT_EQ (t.noiseWindow, 281);
}

//==============================================================================
// ESS edge refinement.

namespace
{
// 96000 samples at 48 kHz in frames of 4800 samples (edges at multiples of 4800),
// so the segments built from the frames have the edges of the worked examples.
// '-' voice, 'E' ess, 'B' breath; the 1 ms blocks in [strongFirst, strongEnd)
// have a high-frequency ratio of 0.8, all others 0.1.
tv::AnalysisResult refineFixture (const std::string& pattern, int strongFirst, int strongEnd, int hop = 4800)
{
    auto a = analysisFromPattern (pattern);
    // frameSize and hop are both set, so frames neither overlap nor leave gaps, and frame f covers
    // [f × hop, (f + 1) × hop).
    a.frameSize = hop;
    a.hop = hop;
    // 20 pattern letters × 4800 samples = 96000 samples, two seconds at 48 kHz.
    a.numSamples = (int64_t) pattern.size() * hop;
    for (size_t f = 0; f < pattern.size(); ++f)
    {
        if (pattern[f] == 'E')
            a.frames[f].essScore = 0.999999f;
        if (pattern[f] == 'B')
            a.frames[f].breathScore = 0.999999f;
    }
    // One ratio per 48 samples: 96000 / 48 = 2000 blocks of 1 ms. For example, the ESS frame 10
    // covers blocks 1000 to 1099.
    a.hfRatio.assign ((size_t) (a.numSamples / 48), 0.1f);
    for (int b = strongFirst; b < strongEnd; ++b)
        a.hfRatio[(size_t) b] = 0.8f;
    return a;
}

// The analysis with the 1 ms blocks in [first, end) at the given ratio.
tv::AnalysisResult withRatio (tv::AnalysisResult a, int first, int end, float ratio)
{
    // Takes the analysis by value and returns the changed copy, so calls can be nested on a
    // fixture.
    std::fill (a.hfRatio.begin() + first, a.hfRatio.begin() + end, ratio);
    return a;
}

// An ESS segment [48640, 54016) between two VOICE segments, 1 ms blocks of 50
// samples strong from block 1000 to 1079: refined edges 50000 and 54000 (pad
// -240, minLen 960, limit30 1440 at 48 kHz).
tv::AnalysisResult negativeExtendFixture()
{
    // A 256-sample hop gives frame edges that are not on 1 ms boundaries; blocks are set to 50
    // samples below.
    auto a = refineFixture (std::string (190, '-') + std::string (21, 'E') + std::string (164, '-'), 0, 0, 256);
    a.samplesPerBlock = 50;
    // 96000 / 50 = 1920 blocks; blocks 1000 to 1079 are strong, covering samples 50000 to 54000.
    a.hfRatio.assign ((size_t) (a.numSamples / 50), 0.1f);
    std::fill (a.hfRatio.begin() + 1000, a.hfRatio.begin() + 1080, 0.8f);
    return a;
}
} // namespace

TEST (EssRefinement, WorkedExamples)
{
    const std::string voiceEssVoice = std::string (10, '-') + "E" + std::string (9, '-');
    // Breath snapping is off, so only ESS refinement and the extend move edges. The default extend
    // is 5 ms, 240 samples.
    const auto defaults = [] (float padMs = 5.0f)
    {
        tv::DetectionSettings s;
        s.essPadMs = padMs;
        s.breathSnap = false;
        // The ESS maximum is raised far above the 100 ms frames used here, so run editing never
        // removes the ESS run under test.
        s.essMaxMs = 100000.0f;
        return s;
    };

    auto shortMinimum = defaults();
    // 1 ms is 48 samples, so three strong 1 ms blocks, 144 samples, are a long enough stretch.
    shortMinimum.essMinMs = 1.0f;   // 48 samples: a stretch of three blocks is long enough

    struct Case { const char* name; tv::AnalysisResult analysis; tv::DetectionSettings settings; std::vector<tv::Pin> pins; std::vector<Seg> expected; };
    // Worked edges for the frame-10 ESS segment [48000, 52800). Strong blocks 1010 to 1079 span
    // samples 48480 to 51840, and the 240-sample extend gives 48240 and 52080. With blocks 1060 to
    // 1070 the start may move inward by at most 1440 samples (30 ms): 48000 + 1440 - 240 = 49200.
    // The end's refined edge 51408 is within the limit: 51408 + 240 = 51648. Without a VOICE
    // segment before it, the refined start 240 with a -240 extend would leave 960 - 240 samples,
    // under the 960 minimum, so the end stays at 1200. A 200 ms extend is capped one sample short
    // of the next ESS segment.
    const Case cases[] = {
        { "trimmed to the strong blocks", refineFixture (voiceEssVoice, 1010, 1080), defaults(), {},
          { { Label::VOICE, 0, 48240 }, { Label::ESS, 48240, 52080 }, { Label::VOICE, 52080, 96000 } } },
        { "the 30 ms limit binds", refineFixture (voiceEssVoice, 1060, 1071), defaults(), {},
          { { Label::VOICE, 0, 49200 }, { Label::ESS, 49200, 51648 }, { Label::VOICE, 51648, 96000 } } },
        { "no strong stretch: only the extend acts", refineFixture (voiceEssVoice, 0, 0), defaults(), {},
          { { Label::VOICE, 0, 47760 }, { Label::ESS, 47760, 53040 }, { Label::VOICE, 53040, 96000 } } },
        { "negative extend", refineFixture (std::string (41, '-') + "EEEEE" + std::string (34, '-'), 1042, 1125, 1200), defaults (-5.0f), {},
          { { Label::VOICE, 0, 50256 }, { Label::ESS, 50256, 53760 }, { Label::VOICE, 53760, 96000 } } },
        { "negative extend from refined edges 50000 and 54000", negativeExtendFixture(), defaults (-5.0f), {},
          { { Label::VOICE, 0, 50240 }, { Label::ESS, 50240, 53760 }, { Label::VOICE, 53760, 96000 } } },
        { "a pin on the segment keeps its edges", refineFixture (voiceEssVoice, 1010, 1080), defaults(),
          { tv::Pin { Label::VOICE, 48000, 48100, false, -1 } },
          { { Label::VOICE, 0, 48000 }, { Label::ESS, 48000, 52800 }, { Label::VOICE, 52800, 96000 } } },
        { "pins that only touch the segment do not keep its edges", refineFixture (voiceEssVoice, 1010, 1080), defaults(),
          { tv::Pin { Label::VOICE, 47000, 48000, false, -1 }, tv::Pin { Label::VOICE, 52800, 53000, false, -1 } },
          { { Label::VOICE, 0, 48240 }, { Label::ESS, 48240, 52080 }, { Label::VOICE, 52080, 96000 } } },
        { "a single segment is not refined", refineFixture (std::string (20, 'E'), 1010, 1080), defaults(), {},
          { { Label::ESS, 0, 96000 } } },
        { "a BREATH neighbour keeps its edge", refineFixture (std::string (9, '-') + "BE" + std::string (9, '-'), 1010, 1080), defaults(), {},
          { { Label::VOICE, 0, 43200 }, { Label::BREATH, 43200, 48000 }, { Label::ESS, 48000, 52080 }, { Label::VOICE, 52080, 96000 } } },
        { "a first segment keeps its start", refineFixture ("E" + std::string (19, '-'), 10, 80), defaults(), {},
          { { Label::ESS, 0, 4080 }, { Label::VOICE, 4080, 96000 } } },
        { "blocks at the threshold are not strong", withRatio (refineFixture (voiceEssVoice, 1010, 1080), 1000, 1010, 0.4f),
          defaults(), {}, { { Label::VOICE, 0, 48240 }, { Label::ESS, 48240, 52080 }, { Label::VOICE, 52080, 96000 } } },
        { "a strong stretch in the first three blocks only", refineFixture (voiceEssVoice, 1000, 1003), shortMinimum, {},
          { { Label::VOICE, 0, 47760 }, { Label::ESS, 47760, 51600 }, { Label::VOICE, 51600, 96000 } } },
        { "a strong stretch in the last three blocks only", refineFixture (voiceEssVoice, 1097, 1100), shortMinimum, {},
          { { Label::VOICE, 0, 49200 }, { Label::ESS, 49200, 53040 }, { Label::VOICE, 53040, 96000 } } },
        { "a refinement to exactly the minimum length is made", refineFixture (std::string (40, '-') + "EE" + std::string (38, '-'), 1010, 1030, 1200),
          defaults(), {}, { { Label::VOICE, 0, 48240 }, { Label::ESS, 48240, 49680 }, { Label::VOICE, 49680, 96000 } } },
        { "without a VOICE segment before it the minimum length counts from the refined start",
          refineFixture ("E" + std::string (79, '-'), 5, 25, 1200), defaults (-5.0f), {},
          { { Label::ESS, 0, 1200 }, { Label::VOICE, 1200, 96000 } } },
        { "the threshold is at least 0.25", withRatio (withRatio (refineFixture (voiceEssVoice, 0, 0), 1010, 1080, 0.45f), 1000, 1010, 0.24f),
          defaults(), {}, { { Label::VOICE, 0, 48240 }, { Label::ESS, 48240, 52080 }, { Label::VOICE, 52080, 96000 } } },
        { "a VOICE segment between ESS keeps one sample", refineFixture (std::string (9, '-') + "E--E" + std::string (7, '-'), 0, 0), defaults (200.0f), {},
          { { Label::VOICE, 0, 33600 }, { Label::ESS, 33600, 57599 }, { Label::VOICE, 57599, 57600 }, { Label::ESS, 57600, 72000 }, { Label::VOICE, 72000, 96000 } } },
    };

    for (const auto& c : cases)
    {
        // Each case's pins go through its own calibration; an empty pin list leaves refinement
        // free to act.
        tv::Calibration calibration;
        calibration.pins = c.pins;
        expectSegments (*tv::segmentAnalysis (c.analysis, c.settings, &calibration), c.expected, c.name);
    }
}

TEST (EssRefinement, OffOrWithoutRatiosKeepsTheFrameEdges)
{
    const std::string pattern = std::string (10, '-') + "E" + std::string (9, '-');
    tv::DetectionSettings s;
    s.breathSnap = false;

    auto withoutRatios = refineFixture (pattern, 1010, 1080);
    // With no ratios there are no blocks to refine on, so the segments must keep the frame edges
    // 48000 and 52800 unchanged.
    withoutRatios.hfRatio.clear();
    expectSegments (*tv::segmentAnalysis (withoutRatios, s, nullptr),
                    { { Label::VOICE, 0, 48000 }, { Label::ESS, 48000, 52800 }, { Label::VOICE, 52800, 96000 } }, "no ratios");

    // Switching refinement off must give the same frame edges even though the strong blocks are
    // present.
    s.essRefine = false;
    expectSegments (*tv::segmentAnalysis (refineFixture (pattern, 1010, 1080), s, nullptr),
                    { { Label::VOICE, 0, 48000 }, { Label::ESS, 48000, 52800 }, { Label::VOICE, 52800, 96000 } }, "off");
}
