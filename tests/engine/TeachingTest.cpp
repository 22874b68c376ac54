#include "engine/Calibration.h"
#include "engine/Segmentation.h"
#include "tests/engine/SegmentationFixtures.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using tv::Label;

namespace
{
// 48 kHz analysis (frame size 1024, hop 256) whose frame i has energy -30 dB and
// every summary feature equal to values[i]; embedding value k of frame i is i + k.
tv::AnalysisResult analysisWithValues (const std::vector<float>& values)
{
    tv::AnalysisResult a;
    a.numSamples = (int64_t) values.size() * 256 + 768;
    for (size_t i = 0; i < values.size(); ++i)
    {
        tv::FrameFeatures f;
        f.energyDb = -30.0f;
        f.hfRatioDb = f.centroidHz = f.flatness = f.periodicity = f.essScore = f.breathScore = values[i];
        for (int k = 0; k < tv::FrameFeatures::embeddingSize; ++k)
            f.embedding[k] = (float) i + (float) k;
        a.frames.push_back (f);
    }
    return a;
}

int64_t centre (size_t frame)   { return (int64_t) frame * 256 + 512; }

tv::Example exampleAt (Label label, const float* embedding, int frameCount = 10)
{
    tv::Example e;
    e.label = label;
    std::memcpy (e.stats.embedding, embedding, sizeof (e.stats.embedding));
    e.stats.frameCount = frameCount;
    return e;
}
} // namespace

TEST (StatsFor, RangeWithoutUsableFramesGivesZeros)
{
    auto a = analysisWithValues ({ 1, 2, 3 });
    a.frames[1].energyDb = -100.5f;

    for (auto [start, end] : { std::pair<int64_t, int64_t> { centre (0) + 1, centre (1) },    // no centre inside
                               std::pair<int64_t, int64_t> { centre (1), centre (1) + 1 },    // only a frame below -100 dB
                               std::pair<int64_t, int64_t> { 5000, 100 } })                   // reversed
    {
        const auto s = tv::Calibration::statsFor (a, start, end);
        EXPECT_EQ (s.frameCount, 0);
        for (float v : s.summary)
            EXPECT_EQ (v, 0.0f);
        for (float v : s.embedding)
            EXPECT_EQ (v, 0.0f);
    }

    a.frames[1].energyDb = -100.0f;   // not below -100 dB: taken
    EXPECT_EQ (tv::Calibration::statsFor (a, centre (1), centre (1) + 1).frameCount, 1);
}

TEST (StatsFor, PercentilesByFrameCount)
{
    struct Case { std::vector<float> values; float p10, p50, p90; };
    const Case cases[] = {
        { { 7 }, 7, 7, 7 },                                        // one frame: all three are its value
        { { 9, 4 }, 4, 9, 9 },                                     // two: index lround(0.5) is 1
        { { 6, 1, 5, 2, 4, 3 }, 2, 4, 6 },                         // six: indices lround(0.5), lround(2.5), lround(4.5)
        { { 10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5 }, 1, 5, 9 },         // eleven: sorted indices 1, 5, 9
    };

    for (const auto& c : cases)
    {
        const auto a = analysisWithValues (c.values);
        const auto s = tv::Calibration::statsFor (a, 0, a.numSamples);
        ASSERT_EQ (s.frameCount, (int) c.values.size());
        for (int k = 1; k < tv::ExampleStats::numSummaryFeatures; ++k)
        {
            EXPECT_EQ (s.summary[3 * k], c.p10) << k;
            EXPECT_EQ (s.summary[3 * k + 1], c.p50) << k;
            EXPECT_EQ (s.summary[3 * k + 2], c.p90) << k;
        }
        EXPECT_EQ (s.summary[0], -30.0f);   // energy of every frame
    }
}

TEST (StatsFor, TakesFramesWhoseCentreLiesInTheHalfOpenRange)
{
    const auto a = analysisWithValues ({ 0, 1, 2, 3 });

    // Centre equal to start is taken, centre equal to end is not.
    const auto s = tv::Calibration::statsFor (a, centre (1), centre (3));
    ASSERT_EQ (s.frameCount, 2);
    EXPECT_EQ (s.summary[3], 1.0f);
    EXPECT_EQ (s.summary[5], 2.0f);

    // Mean embedding of frames 1 and 2: (1 + k + 2 + k) / 2.
    for (int k = 0; k < tv::FrameFeatures::embeddingSize; ++k)
        EXPECT_EQ (s.embedding[k], 1.5f + (float) k);
}

TEST (StatsFor, ValuesThatAreNotNumbersSortLast)
{
    auto a = analysisWithValues ({ 3, 1, 2 });
    a.frames[0].centroidHz = std::nanf ("");
    const auto s = tv::Calibration::statsFor (a, 0, a.numSamples);
    ASSERT_EQ (s.frameCount, 3);
    EXPECT_EQ (s.summary[6], 1.0f);   // centroid p10
    EXPECT_EQ (s.summary[7], 2.0f);   // centroid p50
    EXPECT_TRUE (std::isnan (s.summary[8]));
}

TEST (TeachBonus, Table)
{
    float frame[tv::FrameFeatures::embeddingSize];
    for (int k = 0; k < tv::FrameFeatures::embeddingSize; ++k)
        frame[k] = 0.25f * (float) k - 3.0f;

    float far[tv::FrameFeatures::embeddingSize];
    for (int k = 0; k < tv::FrameFeatures::embeddingSize; ++k)
        far[k] = frame[k] + 1.5f;   // mean squared difference 2.25: similarity below 0.02

    struct Case { const char* name; std::vector<tv::Example> examples; float strength; float ess, breath; };
    const Case cases[] = {
        { "identical ESS at 0.5", { exampleAt (Label::ESS, frame) }, 0.5f, 4.0f, -4.0f },
        { "identical BREATH at 0.5", { exampleAt (Label::BREATH, frame) }, 0.5f, -4.0f, 4.0f },
        { "identical NEITHER at 1", { exampleAt (Label::VOICE, frame) }, 1.0f, -8.0f, -8.0f },
        { "strength 0", { exampleAt (Label::ESS, frame) }, 0.0f, 0.0f, 0.0f },
        { "negative strength", { exampleAt (Label::ESS, frame) }, -1.0f, 0.0f, 0.0f },
        { "no examples", {}, 1.0f, 0.0f, 0.0f },
        { "examples of 0 and 1 frames are ignored", { exampleAt (Label::ESS, frame, 0), exampleAt (Label::ESS, frame, 1) }, 1.0f, 0.0f, 0.0f },
        { "a far example is skipped", { exampleAt (Label::ESS, far) }, 1.0f, 0.0f, 0.0f },
        { "close examples add up", { exampleAt (Label::ESS, frame), exampleAt (Label::ESS, frame) }, 0.5f, 8.0f, -8.0f },
        { "opposite classes cancel", { exampleAt (Label::ESS, frame), exampleAt (Label::BREATH, frame) }, 0.5f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        float ess = 99.0f, breath = 99.0f;
        tv::teachBonus (frame, c.examples, c.strength, ess, breath);
        EXPECT_EQ (ess, c.ess) << c.name;
        EXPECT_EQ (breath, c.breath) << c.name;
    }
}

TEST (TeachBonus, SimilarityFallsWithTheMeanSquaredDifference)
{
    float frame[tv::FrameFeatures::embeddingSize] = {};
    float shifted[tv::FrameFeatures::embeddingSize];
    std::fill (std::begin (shifted), std::end (shifted), 1.0f);   // mean squared difference 1

    float ess = 0.0f, breath = 0.0f;
    tv::teachBonus (frame, { exampleAt (Label::ESS, shifted) }, 1.0f, ess, breath);
    EXPECT_NEAR (ess, 8.0f * std::exp (-1.0f / 0.5186792f), 1e-5f);
    EXPECT_EQ (breath, -ess);
}

// The segmentation computes the bonuses of many frames at once; they must be
// exactly those of teachBonus, frame by frame.
TEST (TeachBonus, SegmentationEvidenceUsesExactlyTheSameBonus)
{
    const auto take = tvtest::makeSyntheticTake (20.0, 3);
    tv::Calibration calibration;
    calibration.examples = tvtest::examplesFromTake (take, 37, 5);   // more than two groups of 16
    calibration.examples[3].stats.frameCount = 1;                   // one that takes no part
    ASSERT_EQ (calibration.examples.size(), 37u);

    for (float strength : { 0.0f, 0.35f, 1.0f })
    {
        tv::DetectionSettings settings;
        settings.teachStrength = strength;

        std::vector<float> ess, breath, plainEss, plainBreath;
        tv::computeFrameEvidence (take.analysis, settings, &calibration, ess, breath);
        tv::computeFrameEvidence (take.analysis, settings, nullptr, plainEss, plainBreath);

        const float gate = take.analysis.noiseFloorDb + 6.0f;
        int compared = 0;
        for (size_t f = 0; f < take.analysis.frames.size(); ++f)
        {
            const auto& frame = take.analysis.frames[f];
            if (! (frame.energyDb > gate))
                continue;

            float essBonus, breathBonus;
            tv::teachBonus (frame.embedding, calibration.examples, strength, essBonus, breathBonus);

            // The evidence is bonus + (logit - threshold logit); the second term is
            // the evidence without examples.
            ASSERT_EQ (ess[f], essBonus + plainEss[f]) << f;
            ASSERT_EQ (breath[f], breathBonus + plainBreath[f]) << f;
            ++compared;
        }
        EXPECT_GT (compared, 1000);
    }
}

namespace
{
void expectSameEvidence (const tv::AnalysisResult& a, const tv::AnalysisResult& b, const tv::DetectionSettings& settings,
                         const tv::Calibration& calibration, const std::string& name)
{
    std::vector<float> essA, breathA, essB, breathB;
    tv::computeFrameEvidence (a, settings, &calibration, essA, breathA);
    tv::computeFrameEvidence (b, settings, &calibration, essB, breathB);
    ASSERT_EQ (essA.size(), essB.size()) << name;
    ASSERT_EQ (0, std::memcmp (essA.data(), essB.data(), essA.size() * sizeof (float))) << name;
    ASSERT_EQ (0, std::memcmp (breathA.data(), breathB.data(), breathA.size() * sizeof (float))) << name;
}
} // namespace

// A shared analysis keeps the similarities of its frames to the taught examples
// between segmentations; what comes out must be exactly what a copy that is not
// shared (and so never reuses anything) gives, whatever moves in between.
TEST (TeachBonus, ReusedSimilaritiesGiveTheSameEvidence)
{
    const auto take = tvtest::makeSyntheticTake (30.0, 11);
    const auto shared = std::make_shared<const tv::AnalysisResult> (take.analysis);
    const tv::AnalysisResult& unshared = take.analysis;

    tv::Calibration calibration;
    calibration.examples = tvtest::examplesFromTake (take, 20, 2);
    tv::Calibration other = calibration;
    other.examples.pop_back();

    const auto otherTake = tvtest::makeSyntheticTake (10.0, 12);
    const auto otherShared = std::make_shared<const tv::AnalysisResult> (otherTake.analysis);

    tv::DetectionSettings settings;
    for (int step = 0; step < 6; ++step)
    {
        settings.teachStrength = 0.2f + 0.15f * (float) step;
        settings.essSensitivity = 0.1f * (float) step;
        expectSameEvidence (*shared, unshared, settings, calibration, "strength step " + std::to_string (step));
    }

    // Another example set, another analysis, and back.
    expectSameEvidence (*shared, unshared, settings, other, "other examples");
    expectSameEvidence (*otherShared, otherTake.analysis, settings, calibration, "other analysis");
    expectSameEvidence (*shared, unshared, settings, calibration, "back to the first");

    // Examples added after the kept ones (as LEARN adds them), then one in the
    // middle relabelled: the kept similarities of the examples before it are
    // reused, the rest worked out again.
    tv::Calibration more = calibration;
    for (const auto& e : tvtest::examplesFromTake (take, 14, 9))
        more.examples.push_back (e);
    expectSameEvidence (*shared, unshared, settings, more, "examples added");
    more.examples[5].label = tv::Label::BREATH;
    expectSameEvidence (*shared, unshared, settings, more, "one relabelled");
    settings.teachStrength = 0.95f;
    expectSameEvidence (*shared, unshared, settings, more, "then a slider step");

    // Whole segmentations agree too.
    tv::DetectionSettings moved;
    moved.teachStrength = 1.0f;
    moved.breathPadMs = 30.0f;
    EXPECT_EQ (segfix::describe (*tv::segmentAnalysis (*shared, moved, &calibration)),
               segfix::describe (*tv::segmentAnalysis (unshared, moved, &calibration)));
}

// What a segmentation keeps belongs to its analysis: two analyses segmented in
// turn each keep their own, a copy starts without any, and the memory goes
// with the analysis.
TEST (TeachBonus, KeptSimilaritiesBelongToTheirAnalysis)
{
    const auto takeA = tvtest::makeSyntheticTake (10.0, 21);
    const auto takeB = tvtest::makeSyntheticTake (10.0, 22);
    auto a = std::make_shared<const tv::AnalysisResult> (takeA.analysis);
    const auto b = std::make_shared<const tv::AnalysisResult> (takeB.analysis);
    tv::Calibration calibrationA, calibrationB;
    calibrationA.examples = tvtest::examplesFromTake (takeA, 12, 4);
    calibrationB.examples = tvtest::examplesFromTake (takeB, 12, 4);

    const tv::DetectionSettings settings;
    tv::segmentAnalysis (*a, settings, &calibrationA);
    auto keptA = a->memo.load (tv::AnalysisMemo::teaching);
    ASSERT_NE (keptA, nullptr);

    tv::segmentAnalysis (*b, settings, &calibrationB);
    EXPECT_NE (b->memo.load (tv::AnalysisMemo::teaching), nullptr);
    EXPECT_EQ (a->memo.load (tv::AnalysisMemo::teaching), keptA) << "the other analysis evicted it";

    // A slider step reuses what was kept rather than replacing it.
    tv::DetectionSettings stepped;
    stepped.teachStrength = 0.9f;
    tv::segmentAnalysis (*a, stepped, &calibrationA);
    EXPECT_EQ (a->memo.load (tv::AnalysisMemo::teaching), keptA);

    const tv::AnalysisResult copy = *a;
    EXPECT_EQ (copy.memo.load (tv::AnalysisMemo::teaching), nullptr);
    EXPECT_EQ (copy.memo.load (tv::AnalysisMemo::frameEvidence), nullptr);

    // An analysis overwritten by another forgets what it kept for its old frames.
    auto overwritten = std::make_shared<tv::AnalysisResult> (takeB.analysis);
    tv::segmentAnalysis (*overwritten, settings, &calibrationB);
    ASSERT_NE (overwritten->memo.load (tv::AnalysisMemo::teaching), nullptr);
    *overwritten = takeA.analysis;
    EXPECT_EQ (overwritten->memo.load (tv::AnalysisMemo::teaching), nullptr);
    EXPECT_EQ (overwritten->memo.load (tv::AnalysisMemo::frameEvidence), nullptr);

    const std::weak_ptr<const void> similarities = keptA;
    const std::weak_ptr<const void> evidence = a->memo.load (tv::AnalysisMemo::frameEvidence);
    keptA.reset();
    ASSERT_FALSE (similarities.expired());
    ASSERT_FALSE (evidence.expired());
    a.reset();
    EXPECT_TRUE (similarities.expired());
    EXPECT_TRUE (evidence.expired());
}

// A singer's sibilants and breaths sound alike, so a frame may lie close to
// every taught example. Up to 32 examples what a segmentation works out is
// still kept: otherwise every slider step on a long take works all of it out
// again (a sixth of a second a step on a one-hour take).
TEST (TeachBonus, SimilaritiesAreKeptWhenEveryFrameIsCloseToEveryExample)
{
    const auto take = tvtest::makeSyntheticTake (10.0, 23);
    tv::AnalysisResult alike = take.analysis;
    for (auto& frame : alike.frames)
        std::fill (std::begin (frame.embedding), std::end (frame.embedding), 0.25f);
    tv::Calibration calibration;
    calibration.examples = tvtest::examplesFromTake (take, 32, 6);
    ASSERT_EQ (calibration.examples.size(), 32u);
    for (auto& e : calibration.examples)
        std::fill (std::begin (e.stats.embedding), std::end (e.stats.embedding), 0.25f);

    const auto shared = std::make_shared<const tv::AnalysisResult> (alike);
    tv::segmentAnalysis (*shared, tv::DetectionSettings(), &calibration);
    ASSERT_NE (shared->memo.load (tv::AnalysisMemo::teaching), nullptr);

    tv::DetectionSettings stepped;
    stepped.teachStrength = 0.8f;
    expectSameEvidence (*shared, alike, stepped, calibration, "slider step on the kept similarities");
}
