#include "engine/Analysis.h"
#include "engine/Detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using tv::AnalysisResult;
using tv::DetectorModel;
using tv::FrameFeatures;
namespace detector = tv::detector;
namespace W = tv::DetectorWeights;

// An analysis whose every field tells where it came from: frame f, field k
// holds f * 1000 + k (so a wrong frame or field shows in the value).
AnalysisResult tagged (int numFrames)
{
    AnalysisResult a;
    a.voiceLevelDb = -21.0f;
    a.noiseFloorDb = -77.0f;
    for (int f = 0; f < numFrames; ++f)
    {
        FrameFeatures fr;
        float* v = fr.asArray();
        for (int k = 0; k < FrameFeatures::numFields; ++k)
            v[k] = static_cast<float> (f * 1000 + k);
        fr.energyDb = -30.0f + static_cast<float> (f);
        fr.localVoiceLevelDb = -10.0f - static_cast<float> (f);
        fr.centroidHz = 20.0f + 1000.0f * static_cast<float> (f);
        a.frames.push_back (fr);
    }
    return a;
}

TEST (DetectorInputs, FollowTheInputTableWithClampedNeighbours)
{
    const AnalysisResult a = tagged (60);
    float x[detector::numInputs];

    for (int i : { 0, 7, 30, 59 })
    {
        detector::buildInputs (a, static_cast<size_t> (i), x);
        const FrameFeatures& f = a.frames[static_cast<size_t> (i)];
        const float e = f.energyDb, L = f.localVoiceLevelDb;
        EXPECT_EQ (x[0], e - a.voiceLevelDb);
        EXPECT_EQ (x[1], e - L);
        EXPECT_EQ (x[2], e - a.noiseFloorDb);
        for (int b = 0; b < 7; ++b)
            EXPECT_EQ (x[3 + b], f.bandDb[b] - e);
        EXPECT_EQ (x[10], std::log10 (std::max (f.centroidHz, 50.0f)));
        EXPECT_EQ (x[11], f.flatness);
        EXPECT_EQ (x[12], f.periodicity);
        EXPECT_EQ (x[13], f.localMaxPeriodicity);
        EXPECT_EQ (x[14], f.voicedFraction);
        EXPECT_EQ (x[15], std::log10 (f.msSinceVoiced + 1.0f));
        EXPECT_EQ (x[16], std::log10 (f.msUntilVoiced + 1.0f));
        EXPECT_EQ (x[17], f.energySlopeDb);
        EXPECT_EQ (x[18], f.hfRatioDb);
        EXPECT_EQ (x[19], f.cepstralPeak);

        // Near context: 24 mel levels of frames i-10, i-8, .., i+10, against L of frame i.
        for (int m = 0; m < 11; ++m)
        {
            const int g = std::clamp (i - 10 + 2 * m, 0, 59);
            for (int b = 0; b < 24; ++b)
                ASSERT_EQ (x[20 + 24 * m + b], a.frames[static_cast<size_t> (g)].melDb[b] - L) << "frame " << i << " offset " << m;
        }
        // Far context: means of four mel levels of frames i-40, .., i+40.
        for (int m = 0; m < 9; ++m)
        {
            const int g = std::clamp (i - 40 + 10 * m, 0, 59);
            const float* mel = a.frames[static_cast<size_t> (g)].melDb;
            for (int q = 0; q < 6; ++q)
                ASSERT_EQ (x[284 + 6 * m + q], (mel[4 * q] + mel[4 * q + 1] + mel[4 * q + 2] + mel[4 * q + 3]) / 4.0f - L);
        }
    }
    // Centroids below 50 Hz count as 50 Hz.
    detector::buildInputs (a, 0, x);
    EXPECT_FLOAT_EQ (x[10], std::log10 (50.0f));
}

TEST (DetectorInputs, OneFrameRepeatsItselfAsEveryNeighbour)
{
    const AnalysisResult a = tagged (1);
    float x[detector::numInputs];
    detector::buildInputs (a, 0, x);
    for (int m = 1; m < 11; ++m)
        for (int b = 0; b < 24; ++b)
            EXPECT_EQ (x[20 + 24 * m + b], x[20 + b]);
}

// A small model whose outputs can be worked out independently: every weight
// a simple function of its position.
struct HandModel
{
    std::vector<float> mu = std::vector<float> (W::numInputs), sd = std::vector<float> (W::numInputs);
    std::vector<float> w1[2][3], b1[2][3], w2[2][3];
    std::vector<float> embMean = std::vector<float> (64), embStd = std::vector<float> (64);
    DetectorModel model;

    HandModel()
    {
        for (int k = 0; k < W::numInputs; ++k)
        {
            mu[static_cast<size_t> (k)] = 0.01f * static_cast<float> (k % 7);
            sd[static_cast<size_t> (k)] = 1.0f + 0.1f * static_cast<float> (k % 5);
        }
        model.mu = mu.data();
        model.sd = sd.data();
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 3; ++n)
            {
                auto& a = w1[c][n];
                a.resize (W::numInputs * W::numHidden);
                for (size_t i = 0; i < a.size(); ++i)
                    a[i] = 0.02f * std::sin (static_cast<float> (i * 7 + 13 * n + 31 * c));
                b1[c][n].resize (32);
                w2[c][n].resize (32);
                for (int j = 0; j < 32; ++j)
                {
                    b1[c][n][static_cast<size_t> (j)] = 0.05f * static_cast<float> ((j % 5) - 2);
                    w2[c][n][static_cast<size_t> (j)] = 0.3f * std::cos (static_cast<float> (j + n + 2 * c));
                }
                model.w1[c][n] = a.data();
                model.b1[c][n] = b1[c][n].data();
                model.w2[c][n] = w2[c][n].data();
                model.b2[c][n] = c == 0 ? W::b2Ess[n] : W::b2Breath[n];
            }
        for (int t = 0; t < 64; ++t)
        {
            embMean[static_cast<size_t> (t)] = 0.1f * static_cast<float> (t % 3);
            embStd[static_cast<size_t> (t)] = 0.5f + 0.01f * static_cast<float> (t);
        }
        model.embeddingMean = embMean.data();
        model.embeddingStd = embStd.data();
    }
};

TEST (DetectorNetworks, MatchAnIndependentDoublePrecisionEvaluation)
{
    const HandModel hand;
    std::vector<float> raw (W::numInputs);
    for (int k = 0; k < W::numInputs; ++k)
        raw[static_cast<size_t> (k)] = std::sin (0.37f * static_cast<float> (k)) * 3.0f;

    std::vector<float> inputs = raw;
    detector::FrameScores out;
    detector::scoreInputs (hand.model, inputs.data(), out);

    double p[2] = { 0.0, 0.0 };
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 3; ++n)
        {
            double o = hand.model.b2[c][n];
            for (int j = 0; j < 32; ++j)
            {
                double h = hand.b1[c][n][static_cast<size_t> (j)];
                for (int k = 0; k < W::numInputs; ++k)
                    h += static_cast<double> (hand.w1[c][n][static_cast<size_t> (32 * k + j)])
                       * ((raw[static_cast<size_t> (k)] - hand.mu[static_cast<size_t> (k)]) / hand.sd[static_cast<size_t> (k)]);
                const double a = std::max (h, 0.0);
                o += a * hand.w2[c][n][static_cast<size_t> (j)];
                if (n == 0)
                {
                    const int t = 32 * c + j;
                    EXPECT_NEAR (out.embedding[t], (a - hand.embMean[static_cast<size_t> (t)]) / hand.embStd[static_cast<size_t> (t)], 1e-4);
                }
            }
            p[c] += 1.0 / (1.0 + std::exp (-o));
        }
    EXPECT_NEAR (out.ess, (p[0] / 3 + 1e-6) / (1 + 2e-6), 1e-5);
    EXPECT_NEAR (out.breath, (p[1] / 3 + 1e-6) / (1 + 2e-6), 1e-5);
    // The inputs come back standardised.
    EXPECT_FLOAT_EQ (inputs[5], (raw[5] - hand.mu[5]) / hand.sd[5]);
}

TEST (DetectorNetworks, FusionStaysJustInsideZeroAndOne)
{
    EXPECT_NEAR (detector::fuse (0.0f), 1e-6, 1e-7);
    EXPECT_NEAR (detector::fuse (3.0f), 1.0 - 1e-6, 1e-6);
    EXPECT_GT (detector::fuse (0.0f), 0.0f);
    EXPECT_LT (detector::fuse (3.0f), 1.0f);
    EXPECT_NEAR (detector::fuse (1.5f), 0.5, 1e-6);
}

TEST (DetectorFrames, OnlyFramesAtOrAboveMinus100DbAreScored)
{
    // A level that is not a number is not "-100 dB or more" either.
    AnalysisResult a = tagged (5);
    const float levels[5] = { -100.0f, -100.01f, -120.0f, -40.0f, std::numeric_limits<float>::quiet_NaN() };
    for (size_t i = 0; i < 5; ++i)
    {
        a.frames[i].energyDb = levels[i];
        a.frames[i].essScore = 0.5f;   // left over from an earlier pass: must be overwritten
        a.frames[i].breathScore = 0.5f;
    }
    const HandModel hand;
    detector::scoreFrames (a, hand.model);
    for (size_t i : { size_t { 0 }, size_t { 3 } })
    {
        EXPECT_GT (a.frames[i].essScore, 0.0f);
        EXPECT_LT (a.frames[i].essScore, 1.0f);
        EXPECT_GT (a.frames[i].breathScore, 0.0f);
    }
    for (size_t i : { size_t { 1 }, size_t { 2 }, size_t { 4 } })
    {
        EXPECT_EQ (a.frames[i].essScore, 0.0f) << "frame " << i;
        EXPECT_EQ (a.frames[i].breathScore, 0.0f);
        for (float v : a.frames[i].embedding)
            ASSERT_EQ (v, 0.0f);
    }
}

// Frames are scored four at a time; each must get exactly the scores and the
// embedding it gets when scored alone, whatever its place in the group (seven
// frames: one full group and one partial one).
TEST (DetectorFrames, ScoredInGroupsAsEachAlone)
{
    AnalysisResult a = tagged (7);
    const HandModel hand;
    detector::scoreFrames (a, hand.model);
    for (size_t i = 0; i < a.frames.size(); ++i)
    {
        float x[detector::numInputs];
        detector::buildInputs (a, i, x);
        detector::FrameScores alone;
        detector::scoreInputs (hand.model, x, alone);
        const FrameFeatures& f = a.frames[i];
        EXPECT_EQ (f.essScore, alone.ess) << "frame " << i;
        EXPECT_EQ (f.breathScore, alone.breath) << "frame " << i;
        for (int t = 0; t < detector::embeddingSize; ++t)
            ASSERT_EQ (f.embedding[t], alone.embedding[t]) << "frame " << i << " value " << t;
    }
}

// The six output biases are fixed, whatever the training gives the other
// tables: with the second layers silenced, the shipped model scores every frame
// with the mean of the sigmoids of exactly these biases, network by network.
TEST (DetectorTables, ShippedModelScoresWithTheFixedOutputBiases)
{
    const double biases[2][3] = { { -0.8134049773216248, -0.3545610010623932, -0.09470099955797195 },
                                  { -0.34721800684928894, 0.019765999168157578, 0.19024600088596344 } };
    DetectorModel silenced = DetectorModel::shipped();
    const std::vector<float> zeros (W::numHidden, 0.0f);
    double expected[2] = { 0.0, 0.0 };
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 3; ++n)
        {
            silenced.w2[c][n] = zeros.data();
            expected[c] += 1.0 / (1.0 + std::exp (-biases[c][n])) / 3.0;
        }

    for (float value : { -3.0f, 0.0f, 5.0f })
    {
        std::vector<float> inputs (W::numInputs, value);
        detector::FrameScores out;
        detector::scoreInputs (silenced, inputs.data(), out);
        EXPECT_NEAR (out.ess, expected[0], 2.0e-6) << value;
        EXPECT_NEAR (out.breath, expected[1], 2.0e-6) << value;
    }
}

// Every deviation the scorer divides by is positive, so no input or embedding
// value can become infinite.
TEST (DetectorTables, DeviationsArePositive)
{
    const DetectorModel& m = DetectorModel::shipped();
    for (int k = 0; k < W::numInputs; ++k)
    {
        ASSERT_TRUE (std::isfinite (m.mu[k])) << k;
        ASSERT_GT (m.sd[k], 0.0f) << k;
    }
    for (int t = 0; t < W::embeddingSize; ++t)
    {
        ASSERT_TRUE (std::isfinite (m.embeddingMean[t])) << t;
        ASSERT_GT (m.embeddingStd[t], 0.0f) << t;
    }
}

// The trained model through the analyser: a sibilant-like hiss (white noise
// through two band-passes at 6.5 kHz) right after sung notes scores as ESS, the
// notes score as neither, and digital silence stays unscored. A table that was
// written or read in the wrong layout fails this.
TEST (DetectorTrained, HissAfterNotesScoresAsEssAndTheNotesDoNot)
{
    const double rate = 48000.0;
    std::vector<float> x (static_cast<size_t> (rate * 3.0), 0.0f);
    juce::dsp::IIR::Filter<float> band1, band2;
    band1.coefficients = band2.coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, 6500.0f, 1.0f);
    uint32_t state = 99u;
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double cycle = std::fmod (t, 1.0);
        phase += 2.0 * 3.141592653589793 * (200.0 + 5.0 * std::sin (2.0 * 3.141592653589793 * 5.0 * t)) / rate;
        double v = 0.0;
        if (cycle < 0.6)
            for (int h = 1; h <= 20; ++h)
                v += std::sin (h * phase) / h;
        state = state * 1664525u + 1013904223u;
        const float white = cycle >= 0.6 && cycle < 0.72 ? static_cast<float> (state >> 8) / 8388608.0f - 1.0f : 0.0f;
        x[i] = static_cast<float> (0.25 * v) + 0.3f * band2.processSample (band1.processSample (white));
    }
    tv::Analyzer analyzer;
    analyzer.prepare (rate, 1, static_cast<int64_t> (x.size()));
    const float* channel = x.data();
    analyzer.push (&channel, 1, static_cast<int> (x.size()));
    const auto a = analyzer.finish();
    ASSERT_NE (a, nullptr);

    double hissSum = 0.0;
    int hissFrames = 0;
    float notesMax = 0.0f;
    for (size_t i = 0; i < a->frames.size(); ++i)
    {
        const double centre = static_cast<double> (static_cast<int64_t> (i) * a->hop + a->frameSize / 2) / rate;
        const double cycle = std::fmod (centre, 1.0);
        const auto& f = a->frames[i];
        if (cycle > 0.605 && cycle < 0.68)
        {
            hissSum += f.essScore;
            ++hissFrames;
            EXPECT_LT (f.breathScore, 0.2f);
        }
        if (cycle > 0.1 && cycle < 0.5)
        {
            notesMax = std::max ({ notesMax, f.essScore, f.breathScore });
        }
        if (cycle > 0.8 && cycle < 0.95 && centre < 2.9)
        {
            EXPECT_EQ (f.essScore, 0.0f);
            EXPECT_EQ (f.breathScore, 0.0f);
            EXPECT_EQ (f.embedding[0], 0.0f);
        }
    }
    ASSERT_GT (hissFrames, 30);
    EXPECT_GT (hissSum / hissFrames, 0.6);
    EXPECT_LT (notesMax, 0.1f);
}

} // namespace
