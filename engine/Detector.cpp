/*
 * Turns each analysed frame into 338 standardised inputs, runs them through the ESS and BREATH
 * ensembles of three networks each, and writes the fused scores and a 64-value embedding back into
 * the frame. scoreFrames gathers frames into batches of four. scoreStandardised then evaluates all
 * six networks on a batch, so each network's first-layer weights are read once for four frames.
 * The batched hidden sums match hiddenSums bit for bit, so the single-frame scoreInputs and the
 * batch path give the same scores. DetectorModel::shipped builds one model from the compiled-in
 * DetectorWeights tables, once, on first use.
 */
#include "engine/Detector.h"

#include "engine/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv
{

const DetectorModel& DetectorModel::shipped() noexcept
{
    // A function-local static built by a lambda is initialised once, even when several threads
    // call shipped() at the same time.
    static const DetectorModel model = []
    {
        namespace W = DetectorWeights;
        DetectorModel m;
        // Only pointers to the DetectorWeights tables are stored; the output biases are the one
        // thing copied by value.
        m.mu = W::mu;
        m.sd = W::sd;
        for (int n = 0; n < W::numNetworks; ++n)
        {
            // The class index (ess = 0, breath = 1) comes first and the network number second,
            // matching how scoreStandardised walks the tables.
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
// With 24 mel bands the near block spans 11 x 24 = 264 values, so the far block starts at 20 + 264
// = 284.
constexpr int farBase = nearBase + nearOffsets * FrameFeatures::numMel;   // 284

// 284 + 9 far frames x 6 groups = 338, so the layout fills the inputs exactly.
static_assert (farBase + farOffsets * melGroups == numInputs, "input layout");

// Reads past either end of the capture repeat the first or last frame; for example, frame 3 asking
// for i-10 = -7 gets frame 0. The frames must not be empty, or the upper bound falls below 0.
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

    // The first three inputs measure the frame's level against three references, so they do not
    // depend on the absolute gain of the recording.
    x[0] = e - analysis.voiceLevelDb;
    x[1] = e - local;
    x[2] = e - analysis.noiseFloorDb;
    for (int b = 0; b < FrameFeatures::numBands; ++b)
        x[3 + b] = f.bandDb[b] - e;
    // The 50 Hz floor keeps the logarithm finite for a zero or negative centroid: log10(50) is
    // about 1.7.
    x[10] = std::log10 (std::max (f.centroidHz, 50.0f));
    x[11] = f.flatness;
    x[12] = f.periodicity;
    x[13] = f.localMaxPeriodicity;
    x[14] = f.voicedFraction;
    // The +1 maps 0 ms to log10(1) = 0, and 999 ms maps to 3.
    x[15] = std::log10 (f.msSinceVoiced + 1.0f);
    x[16] = std::log10 (f.msUntilVoiced + 1.0f);
    x[17] = f.energySlopeDb;
    x[18] = f.hfRatioDb;
    x[19] = f.cepstralPeak;

    const auto centre = static_cast<std::ptrdiff_t> (frame);
    for (int m = 0; m < nearOffsets; ++m)
    {
        // m = 0 gives i-10, m = 5 gives frame i itself, and m = 10 gives i+10.
        const FrameFeatures& g = frameAt (frames, centre - 10 + 2 * m);
        float* out = x + nearBase + FrameFeatures::numMel * m;
        for (int b = 0; b < FrameFeatures::numMel; ++b)
            out[b] = g.melDb[b] - local;
    }
    for (int m = 0; m < farOffsets; ++m)
    {
        // m = 0 gives i-40 and m = 8 gives i+40, in steps of 10 frames.
        const FrameFeatures& g = frameAt (frames, centre - 40 + 10 * m);
        float* out = x + farBase + melGroups * m;
        for (int group = 0; group < melGroups; ++group)
        {
            // Group g averages mel bands 4g .. 4g+3, which covers all 24 bands in six groups.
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

namespace
{
// Frames evaluated together: each network's weights are read once for all of
// them, and their sums form independent chains that the processor overlaps.
constexpr int framesPerBatch = 4;

// hiddenSums for framesPerBatch frames at once: for every frame the same sums in
// the same order (from the bias upwards, inputs ascending, one multiply and one
// add each), so the results are the same to the bit.
TV_WIDE_VECTOR_CLONES
void hiddenSumsBatch (const float* w1, const float* b1, const float* const* z, float (*h)[numHidden]) noexcept
{
#if defined(__GNUC__)
    // A GCC vector of 16 floats, so two of them hold one frame's 32 hidden sums; a vector times a
    // scalar multiplies every lane by that scalar.
    typedef float Lanes __attribute__ ((vector_size (16 * sizeof (float))));
    static_assert (numHidden == 32 && framesPerBatch == 4, "two lane groups per frame, four frames");
    Lanes lo, hi;
    std::memcpy (&lo, b1, sizeof (lo));
    std::memcpy (&hi, b1 + 16, sizeof (hi));
    // a, b, c and d are frames 0 to 3; suffix 0 holds units 0..15 and suffix 1 holds units 16..31.
    // Each frame's sums start from the bias.
    Lanes a0 = lo, a1 = hi, b0 = lo, b1v = hi, c0 = lo, c1 = hi, d0 = lo, d1 = hi;
    const float* z0 = z[0];
    const float* z1 = z[1];
    const float* z2 = z[2];
    const float* z3 = z[3];
    for (int k = 0; k < numInputs; ++k)
    {
        Lanes r0, r1;
        // Row k of the weights is loaded once and used for all four frames. memcpy puts no
        // alignment demand on the weight tables.
        std::memcpy (&r0, w1 + numHidden * k, sizeof (r0));
        std::memcpy (&r1, w1 + numHidden * k + 16, sizeof (r1));
        a0 += r0 * z0[k];
        a1 += r1 * z0[k];
        b0 += r0 * z1[k];
        b1v += r1 * z1[k];
        c0 += r0 * z2[k];
        c1 += r1 * z2[k];
        d0 += r0 * z3[k];
        d1 += r1 * z3[k];
    }
    std::memcpy (h[0], &a0, sizeof (a0));
    std::memcpy (h[0] + 16, &a1, sizeof (a1));
    std::memcpy (h[1], &b0, sizeof (b0));
    std::memcpy (h[1] + 16, &b1v, sizeof (b1v));
    std::memcpy (h[2], &c0, sizeof (c0));
    std::memcpy (h[2] + 16, &c1, sizeof (c1));
    std::memcpy (h[3], &d0, sizeof (d0));
    std::memcpy (h[3] + 16, &d1, sizeof (d1));
#else
    for (int f = 0; f < framesPerBatch; ++f)
        hiddenSums (w1, b1, z[f], h[f]);
#endif
}

void standardise (const DetectorModel& model, float* z) noexcept
{
    for (int k = 0; k < numInputs; ++k)
        z[k] = (z[k] - model.mu[k]) / model.sd[k];
}

// Scores of up to framesPerBatch frames whose inputs are standardised already
// (unused places may point to any of them).
void scoreStandardised (const DetectorModel& model, const float* const* z, int count, FrameScores* out) noexcept
{
    // For each frame, sums collects the three network probabilities of each class. h is
    // overwritten for every network.
    float sums[framesPerBatch][2] = {};
    float h[framesPerBatch][numHidden];
    for (int c = 0; c < 2; ++c)
    {
        for (int n = 0; n < numNetworks; ++n)
        {
            // All four batch places are always evaluated, whatever count is, so every pointer in z
            // must lead to valid inputs.
            hiddenSumsBatch (model.w1[c][n], model.b1[c][n], z, h);
            for (int f = 0; f < count; ++f)
            {
                sums[f][c] += networkProbability (h[f], model.w2[c][n], model.b2[c][n]);
                // The embedding uses only network 0 of each class: t runs 0..31 for ESS and 32..63
                // for BREATH. max applies the ReLU before standardising.
                if (n == 0)
                    for (int j = 0; j < numHidden; ++j)
                    {
                        const int t = numHidden * c + j;
                        out[f].embedding[t] = (std::max (h[f][j], 0.0f) - model.embeddingMean[t]) / model.embeddingStd[t];
                    }
            }
        }
    }
    for (int f = 0; f < count; ++f)
    {
        out[f].ess = fuse (sums[f][DetectorModel::ess]);
        out[f].breath = fuse (sums[f][DetectorModel::breath]);
    }
}
} // namespace

float networkProbability (const float* h, const float* w2, float b2) noexcept
{
    float o = b2;
    for (int j = 0; j < numHidden; ++j)
        if (h[j] > 0.0f)
            o += h[j] * w2[j];
    // Skipping units at or below 0 is the ReLU. The result is the logistic function of the output
    // sum.
    return 1.0f / (std::exp (-o) + 1.0f);
}

float fuse (float probabilitySum) noexcept
{
    const float m = probabilitySum / 3.0f;
    // The mean is pushed through a logit with 1e-6 on both sides and back, so it stays just inside
    // 0 and 1. For example, m = 1 gives a logit of about 13.8, and m = 0 gives about -13.8.
    const float logit = std::log ((m + 1e-6f) / ((1.0f - m) + 1e-6f));
    return 1.0f / (std::exp (-logit) + 1.0f);
}

void scoreInputs (const DetectorModel& model, float* z, FrameScores& out) noexcept
{
    standardise (model, z);
    // All four places point at the one input row, and only place 0 is written to out.
    const float* const batch[framesPerBatch] = { z, z, z, z };
    scoreStandardised (model, batch, 1, &out);
}

void scoreFrames (AnalysisResult& analysis, const DetectorModel& model) noexcept
{
    scoreFrames (analysis, 0, analysis.frames.size(), model);
}

void scoreFrames (AnalysisResult& analysis, size_t begin, size_t end, const DetectorModel& model) noexcept
{
    float inputs[framesPerBatch][numInputs];
    // The batch pointers stay fixed on the four rows; pending records which frame each filled row
    // belongs to.
    const float* const batch[framesPerBatch] = { inputs[0], inputs[1], inputs[2], inputs[3] };
    FrameScores scores[framesPerBatch];
    size_t pending[framesPerBatch];
    int count = 0;

    // flush writes results only for the filled places, then empties the batch.
    const auto flush = [&]
    {
        scoreStandardised (model, batch, count, scores);
        for (int b = 0; b < count; ++b)
        {
            FrameFeatures& f = analysis.frames[pending[b]];
            f.essScore = scores[b].ess;
            f.breathScore = scores[b].breath;
            std::copy (std::begin (scores[b].embedding), std::end (scores[b].embedding), std::begin (f.embedding));
        }
        count = 0;
    };

    // An end past the frames is cut back; a begin at or beyond the end scores nothing.
    end = std::min (end, analysis.frames.size());
    for (size_t i = begin; i < end; ++i)
    {
        FrameFeatures& f = analysis.frames[i];
        // Only frames at -100 dB or more are scored; a level that is not a number
        // is not one of them (its networks would see no hidden unit above 0 and
        // give the bare output biases, with an embedding of NaNs).
        if (! (f.energyDb >= minScoredEnergyDb))
        {
            f.essScore = 0.0f;
            f.breathScore = 0.0f;
            std::fill (std::begin (f.embedding), std::end (f.embedding), 0.0f);
            continue;
        }
        // buildInputs reads neighbours up to 40 frames away, inside or outside the range, but only
        // frame i's scores are written.
        buildInputs (analysis, i, inputs[count]);
        standardise (model, inputs[count]);
        pending[count++] = i;
        if (count == framesPerBatch)
            flush();
    }
    if (count > 0)
    {
        // The unused places repeat the first frame's inputs.
        for (int b = count; b < framesPerBatch; ++b)
            std::copy (inputs[0], inputs[0] + numInputs, inputs[b]);
        // The padded places are scored but never written back, because flush stops at count.
        flush();
    }
}

} // namespace detector

} // namespace tv
