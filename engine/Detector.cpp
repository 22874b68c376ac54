#include "engine/Detector.h"

#include "engine/Analysis.h"

#include <algorithm>
#include <cmath>

namespace tv
{

const DetectorModel& DetectorModel::shipped() noexcept
{
    static const DetectorModel model = []
    {
        namespace W = DetectorWeights;
        DetectorModel m;
        m.mu = W::mu;
        m.sd = W::sd;
        for (int n = 0; n < W::numNetworks; ++n)
        {
            m.w1[ess][n] = W::w1Ess[n];
            m.b1[ess][n] = W::b1Ess[n];
            m.w2[ess][n] = W::w2Ess[n];
            m.b2[ess][n] = W::b2Ess[n];
            m.w1[breath][n] = W::w1Breath[n];
            m.b1[breath][n] = W::b1Breath[n];
            m.w2[breath][n] = W::w2Breath[n];
            m.b2[breath][n] = W::b2Breath[n];
        }
        m.embeddingMean = W::embeddingMean;
        m.embeddingStd = W::embeddingStd;
        return m;
    }();
    return model;
}

namespace detector
{

namespace
{
constexpr int nearOffsets = 11;   // frames i-10, i-8, .., i+10
constexpr int farOffsets = 9;     // frames i-40, i-30, .., i+40
constexpr int melGroups = 6;      // groups of four mel bands
constexpr int nearBase = 20;
constexpr int farBase = nearBase + nearOffsets * FrameFeatures::numMel;   // 284

static_assert (farBase + farOffsets * melGroups == numInputs, "input layout");

const FrameFeatures& frameAt (const std::vector<FrameFeatures>& frames, std::ptrdiff_t index) noexcept
{
    const auto last = static_cast<std::ptrdiff_t> (frames.size()) - 1;
    return frames[static_cast<size_t> (std::clamp<std::ptrdiff_t> (index, 0, last))];
}
} // namespace

void buildInputs (const AnalysisResult& analysis, size_t frame, float* x) noexcept
{
    const auto& frames = analysis.frames;
    const FrameFeatures& f = frames[frame];
    const float e = f.energyDb;
    const float local = f.localVoiceLevelDb;

    x[0] = e - analysis.voiceLevelDb;
    x[1] = e - local;
    x[2] = e - analysis.noiseFloorDb;
    for (int b = 0; b < FrameFeatures::numBands; ++b)
        x[3 + b] = f.bandDb[b] - e;
    x[10] = std::log10 (std::max (f.centroidHz, 50.0f));
    x[11] = f.flatness;
    x[12] = f.periodicity;
    x[13] = f.localMaxPeriodicity;
    x[14] = f.voicedFraction;
    x[15] = std::log10 (f.msSinceVoiced + 1.0f);
    x[16] = std::log10 (f.msUntilVoiced + 1.0f);
    x[17] = f.energySlopeDb;
    x[18] = f.hfRatioDb;
    x[19] = f.cepstralPeak;

    const auto centre = static_cast<std::ptrdiff_t> (frame);
    for (int m = 0; m < nearOffsets; ++m)
    {
        const FrameFeatures& g = frameAt (frames, centre - 10 + 2 * m);
        float* out = x + nearBase + FrameFeatures::numMel * m;
        for (int b = 0; b < FrameFeatures::numMel; ++b)
            out[b] = g.melDb[b] - local;
    }
    for (int m = 0; m < farOffsets; ++m)
    {
        const FrameFeatures& g = frameAt (frames, centre - 40 + 10 * m);
        float* out = x + farBase + melGroups * m;
        for (int group = 0; group < melGroups; ++group)
        {
            const float* mel = g.melDb + 4 * group;
            out[group] = (mel[0] + mel[1] + mel[2] + mel[3]) / 4.0f - local;
        }
    }
}

void hiddenSums (const float* w1, const float* b1, const float* z, float* h) noexcept
{
    // Input-major: each input adds its 32 weighted contributions to the running
    // sums, a loop over 32 adjacent floats that the compiler vectorises.
    float acc[numHidden];
    for (int j = 0; j < numHidden; ++j)
        acc[j] = b1[j];
    for (int k = 0; k < numInputs; ++k)
    {
        const float zk = z[k];
        const float* row = w1 + numHidden * k;
        for (int j = 0; j < numHidden; ++j)
            acc[j] += row[j] * zk;
    }
    for (int j = 0; j < numHidden; ++j)
        h[j] = acc[j];
}

float networkProbability (const float* h, const float* w2, float b2) noexcept
{
    float o = b2;
    for (int j = 0; j < numHidden; ++j)
        if (h[j] > 0.0f)
            o += h[j] * w2[j];
    return 1.0f / (std::exp (-o) + 1.0f);
}

float fuse (float probabilitySum) noexcept
{
    const float m = probabilitySum / 3.0f;
    const float logit = std::log ((m + 1e-6f) / ((1.0f - m) + 1e-6f));
    return 1.0f / (std::exp (-logit) + 1.0f);
}

void scoreInputs (const DetectorModel& model, float* z, FrameScores& out) noexcept
{
    for (int k = 0; k < numInputs; ++k)
        z[k] = (z[k] - model.mu[k]) / model.sd[k];

    float sums[2] = { 0.0f, 0.0f };
    float h[numHidden];
    for (int c = 0; c < 2; ++c)
    {
        for (int n = 0; n < numNetworks; ++n)
        {
            hiddenSums (model.w1[c][n], model.b1[c][n], z, h);
            sums[c] += networkProbability (h, model.w2[c][n], model.b2[c][n]);
            if (n == 0)
                for (int j = 0; j < numHidden; ++j)
                {
                    const int t = numHidden * c + j;
                    out.embedding[t] = (std::max (h[j], 0.0f) - model.embeddingMean[t]) / model.embeddingStd[t];
                }
        }
    }
    out.ess = fuse (sums[DetectorModel::ess]);
    out.breath = fuse (sums[DetectorModel::breath]);
}

void scoreFrames (AnalysisResult& analysis, const DetectorModel& model) noexcept
{
    float inputs[numInputs];
    FrameScores scores;
    for (size_t i = 0; i < analysis.frames.size(); ++i)
    {
        FrameFeatures& f = analysis.frames[i];
        if (f.energyDb < minScoredEnergyDb)
        {
            f.essScore = 0.0f;
            f.breathScore = 0.0f;
            std::fill (std::begin (f.embedding), std::end (f.embedding), 0.0f);
            continue;
        }
        buildInputs (analysis, i, inputs);
        scoreInputs (model, inputs, scores);
        f.essScore = scores.ess;
        f.breathScore = scores.breath;
        std::copy (std::begin (scores.embedding), std::end (scores.embedding), std::begin (f.embedding));
    }
}

} // namespace detector

void Analyzer::computeScores()
{
    if (result != nullptr)
        detector::scoreFrames (*result);
}

} // namespace tv
