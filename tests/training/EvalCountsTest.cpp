// The evaluation's counting on hand-made labels, frames and regions, each
// answer worked out by hand: frame counts with their exclusions, event
// matching, region start and end errors, false regions a minute.

#include "training/EvalCounts.h"
#include "training/FeatureFile.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using namespace tv;
using namespace tv::training;

// 16 frames of 1024 with a hop of 256: frame i's centre is 512 + 256 i
// (512, 768, 1024, 1280, 1536, 1792, 2048, 2304, 2560, 2816, 3072, ...).
constexpr int numFrames = 16;

AnalysisResult frames (const std::set<size_t>& unscored = {})
{
    AnalysisResult a;
    a.frameSize = 1024;
    a.hop = 256;
    a.numSamples = 1024 + 256 * (numFrames - 1);
    a.noiseFloorDb = -70.0f;
    a.frames.resize (numFrames);
    for (size_t i = 0; i < a.frames.size(); ++i)
        a.frames[i].energyDb = unscored.count (i) > 0 ? -120.0f : -30.0f;
    return a;
}

// A segmentation that labels cls exactly the given frames (a hop around each
// centre) and VOICE elsewhere.
Segmentation segmentationOf (const AnalysisResult& a, const std::set<size_t>& detected, uint8_t cls)
{
    Segmentation s;
    s.numSamples = a.numSamples;
    auto push = [&s] (Label label, int64_t start)
    {
        if (s.segments.empty() || s.segments.back().label != label)
        {
            if (! s.segments.empty())
                s.segments.back().end = start;
            s.segments.push_back ({ label, start, s.numSamples });
        }
    };
    push (Label::VOICE, 0);
    for (size_t i = 0; i < a.frames.size(); ++i)
        push (detected.count (i) > 0 ? static_cast<Label> (cls) : Label::VOICE, frameCentre (a, i) - a.hop / 2);
    return s;
}

void expectCounts (const Counts& c, double tp, double fp, double fn)
{
    EXPECT_EQ (c.tp, tp);
    EXPECT_EQ (c.fp, fp);
    EXPECT_EQ (c.fn, fn);
}

TEST (EvalCounts, FrameCountsLeaveOutIgnoresTheEdgeHopAndUnscoredFrames)
{
    const LabelRange ess { 1100, 2600, classEss };   // frames 3..8 inside; 2, 3, 8, 9 within a hop of an edge
    struct Case
    {
        const char* what;
        std::vector<LabelRange> labels, ignores;
        std::set<size_t> unscored, detected;
        uint8_t cls;
        double tp, fp, fn;
    };
    const Case cases[] = {
        // 2, 3, 8, 9 lie within a hop of an edge; 4, 5 found, 6, 7 missed, 10 false.
        { "edge hop", { ess }, {}, {}, { 2, 3, 4, 5, 8, 9, 10 }, classEss, 2, 1, 2 },
        // Frame 1 (768) lies 332 samples from the start: a hop and more, so it counts.
        { "a hop and more from the edge counts", { ess }, {}, {}, { 1 }, classEss, 0, 1, 4 },
        { "ignore range of the class", { ess }, { { 2900, 3300, classEss } }, {}, { 4, 5, 10 }, classEss, 2, 0, 2 },
        { "ignore range of the other class", { ess }, { { 1400, 3300, classBreath } }, {}, { 4, 5, 10 }, classEss, 2, 1, 2 },
        { "unscored frames", { ess }, {}, { 4, 6, 10 }, { 4, 5, 10 }, classEss, 1, 0, 1 },
        // A BREATH label's frames are ESS negatives, its edges no ESS edges.
        { "label of the other class", { ess, { 3000, 4000, classBreath } }, {}, {}, { 10 }, classEss, 0, 1, 4 },
        // For BREATH: frames 11, 12 positive, 9, 10, 13, 14 at its edges, the ESS label's frames negatives.
        { "counted for that class", { ess, { 3000, 4000, classBreath } }, {}, {}, { 5, 10, 11, 12, 14 }, classBreath, 2, 1, 0 },
        { "empty class", { ess }, {}, {}, {}, classBreath, 0, 0, 0 },
        { "no label at all", {}, {}, {}, { 0, 15 }, classEss, 0, 2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Take take;
        take.labels = c.labels;
        take.ignores = c.ignores;
        const auto a = frames (c.unscored);
        expectCounts (frameCounts (take, a, c.cls, [&] (size_t i) { return c.detected.count (i) > 0; }), c.tp, c.fp, c.fn);
        expectCounts (segmentationCounts (take, a, segmentationOf (a, c.detected, c.cls), c.cls), c.tp, c.fp, c.fn);
    }
    // Nothing to find and nothing found reads as 0, not as a perfect score.
    const Counts none;
    EXPECT_EQ (none.precision(), 0.0);
    EXPECT_EQ (none.recall(), 0.0);
    EXPECT_EQ (none.f1(), 0.0);
    const Counts some { 2, 1, 2 };
    EXPECT_DOUBLE_EQ (some.precision(), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ (some.recall(), 0.5);
    EXPECT_DOUBLE_EQ (some.f1(), 4.0 / 7.0);
}

TEST (EvalCounts, FrameCountsAboveTheGateSkipQuietFrames)
{
    Take take;
    take.labels = { { 1100, 2600, classEss } };
    auto a = frames();
    a.frames[5].energyDb = -64.0f;   // exactly the gate: noise floor + 6 dB
    a.frames[10].energyDb = -65.0f;
    const auto all = [] (size_t i) { return i == 4 || i == 5 || i == 10; };
    expectCounts (frameCounts (take, a, classEss, all), 2, 1, 2);
    expectCounts (frameCounts (take, a, classEss, all, true), 1, 0, 2);
}

TEST (EvalCounts, RunsOfDetectedFramesSpanAHopAroundTheirCentres)
{
    const auto a = frames();
    const std::set<size_t> detected { 0, 1, 2, 5, 15 };
    const auto runs = frameRuns (a, [&] (size_t i) { return detected.count (i) > 0; });
    const std::vector<SampleRange> expected { { 384, 1152 }, { 1664, 1920 }, { 4224, 4480 } };
    EXPECT_EQ (runs, expected);

    Segmentation s;
    s.segments = { { Label::VOICE, 0, 100 }, { Label::ESS, 100, 200 }, { Label::BREATH, 200, 300 }, { Label::ESS, 300, 400 } };
    EXPECT_EQ (segmentRuns (s, classEss), (std::vector<SampleRange> { { 100, 200 }, { 300, 400 } }));
    EXPECT_EQ (segmentRuns (s, classBreath), (std::vector<SampleRange> { { 200, 300 } }));
}

TEST (EvalCounts, EventMatching)
{
    struct Case
    {
        const char* what;
        std::vector<LabelRange> labels, ignores;
        std::vector<SampleRange> runs;
        double found, labelled, right, detected;
    };
    const Case cases[] = {
        { "one region over two labels", { { 1000, 2000, classEss }, { 3000, 4000, classEss } }, {}, { { 1500, 3500 } }, 2, 2, 1, 1 },
        { "two regions over one label", { { 1000, 4000, classEss } }, {}, { { 1200, 2000 }, { 2500, 3900 } }, 1, 1, 2, 2 },
        { "sharing one sample", { { 1000, 2000, classEss } }, {}, { { 1999, 2500 } }, 1, 1, 1, 1 },
        { "ending where the label starts", { { 1000, 2000, classEss } }, {}, { { 500, 1000 } }, 0, 1, 0, 1 },
        // Frame 2's run [896, 1152) reaches into a label from 1100 by its last 52 samples.
        { "a region's last frame touching a label", { { 1100, 2000, classEss } }, {}, { { 384, 1152 } }, 1, 1, 1, 1 },
        { "a frame run ending where the label starts", { { 1152, 2000, classEss } }, {}, { { 384, 1152 } }, 0, 1, 0, 1 },
        { "wholly in an ignore range", { { 1000, 2000, classEss } }, { { 5000, 6000, classEss } }, { { 5000, 6000 } }, 0, 1, 0, 0 },
        { "partly in an ignore range", { { 1000, 2000, classEss } }, { { 5000, 6000, classEss } }, { { 4900, 5500 } }, 0, 1, 0, 1 },
        { "across two touching ignore ranges", {}, { { 6000, 7000, classEss }, { 5000, 6000, classEss } }, { { 5500, 6500 } }, 0, 0, 0, 0 },
        { "across two overlapping ignore ranges", {}, { { 5000, 6200, classEss }, { 6000, 7000, classEss } }, { { 5500, 6500 } }, 0, 0, 0, 0 },
        { "over a gap between ignore ranges", {}, { { 5000, 6000, classEss }, { 6001, 7000, classEss } }, { { 5500, 6500 } }, 0, 0, 0, 1 },
        { "in an ignore range of the other class", {}, { { 5000, 6000, classBreath } }, { { 5100, 5900 } }, 0, 0, 0, 1 },
        { "over a label of the other class", { { 1000, 2000, classBreath } }, {}, { { 1000, 2000 } }, 0, 0, 0, 1 },
        { "nothing detected", { { 1000, 2000, classEss }, { 3000, 4000, classEss } }, {}, {}, 0, 2, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto e = eventCounts (c.labels, c.ignores, classEss, c.runs);
        EXPECT_EQ (e.found, c.found);
        EXPECT_EQ (e.labelled, c.labelled);
        EXPECT_EQ (e.right, c.right);
        EXPECT_EQ (e.detected, c.detected);
    }
    EventCounts sum;
    sum += { 2, 2, 1, 1 };
    sum += { 1, 4, 3, 5 };
    EXPECT_DOUBLE_EQ (sum.recall(), 0.5);
    EXPECT_DOUBLE_EQ (sum.precision(), 4.0 / 6.0);
    EXPECT_EQ (EventCounts().precision(), 0.0);
    EXPECT_EQ (EventCounts().recall(), 0.0);
}

TEST (EvalCounts, EdgeErrorsOfRegionsMatchingOneLabelAndTheirMedians)
{
    // At 1 kHz a sample is a millisecond.
    const std::vector<LabelRange> labels {
        { 100, 200, classEss },  { 100, 200, classBreath },   // a BREATH label on the same stretch changes nothing
        { 300, 400, classEss },
        { 500, 600, classEss },                                // two regions over it: left out
        { 700, 800, classEss },  { 900, 1000, classEss },      // one region over both: left out
        { 1100, 1200, classEss },
        { 1300, 1400, classEss },
    };
    const std::vector<SampleRange> regions { { 95, 210 }, { 306, 396 }, { 480, 540 }, { 560, 610 }, { 690, 1010 },
                                             { 1108, 1190 }, { 1290, 1402 }, { 1500, 1600 } };
    std::vector<double> starts, ends;
    edgeErrors (labels, classEss, regions, 1000.0, starts, ends);
    EXPECT_EQ (starts, (std::vector<double> { -5, 6, 8, -10 }));   // region minus label: early is negative
    EXPECT_EQ (ends, (std::vector<double> { 10, -4, -10, 2 }));
    EXPECT_DOUBLE_EQ (median (starts), 0.5);   // even count: the mean of -5 and 6
    EXPECT_DOUBLE_EQ (median (ends), -1.0);    // of -4 and 2

    // Samples become milliseconds at the take's rate; later takes append.
    edgeErrors ({ { 48000, 96000, classEss } }, classEss, { { 47952, 96096 } }, 48000.0, starts, ends);
    ASSERT_EQ (starts.size(), 5u);
    EXPECT_DOUBLE_EQ (starts.back(), -1.0);
    EXPECT_DOUBLE_EQ (ends.back(), 2.0);

    struct Case { std::vector<double> values; double median; };
    const Case cases[] = { { {}, 0.0 }, { { 3 }, 3.0 }, { { 4, 1 }, 2.5 }, { { 5, -1, 3 }, 3.0 }, { { -2, 7, 1, 0 }, 0.5 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (median (c.values), c.median);
}

TEST (EvalCounts, FalseRegionsAMinuteCountOnlyTakesWithoutTheClass)
{
    FalseRegions none;
    EXPECT_EQ (none.perMinute(), 0.0);

    FalseRegions f;
    f.add ({ { 100, 200, classBreath }, { 300, 400, classEss } }, classBreath, 3, 60.0);   // has a breath: its regions are no false ones
    f.add ({ { 300, 400, classEss } }, classBreath, 1, 30.0);
    f.add ({}, classBreath, 2, 90.0);
    f.add ({}, classBreath, 0, 60.0);
    EXPECT_EQ (f.takes, 3u);
    EXPECT_DOUBLE_EQ (f.seconds, 180.0);
    EXPECT_DOUBLE_EQ (f.regions, 3.0);
    EXPECT_DOUBLE_EQ (f.perMinute(), 1.0);
}

} // namespace
