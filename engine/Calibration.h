#pragma once

// Teaching state: taught examples (saved with the host session, survive a new
// capture) and pins (fixed ranges of the current capture, never saved).

#include "Types.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv
{

// Statistics of a taught range.
struct ExampleStats
{
    static constexpr int numSummaryFeatures = 7;   // energyDb, hfRatioDb, centroidHz, flatness, periodicity, essScore, breathScore
    static constexpr int summarySize = 3 * numSummaryFeatures;

    float summary[summarySize] = {};   // [3k], [3k+1], [3k+2]: p10, p50, p90 of feature k
    float embedding[FrameFeatures::embeddingSize] = {};   // mean embedding of the frames
    int32_t frameCount = 0;
};

// One taught example. It takes part in teaching only with at least 2 frames.
struct Example
{
    Label label = Label::VOICE;   // ESS, BREATH, or VOICE for NEITHER
    ExampleStats stats;
};

// Teaching bonus of one frame: every example with at least 2 frames whose mean
// embedding lies close to the frame's 64-value embedding pushes the frame towards
// its own class (an ESS example raises the ESS bonus and lowers the BREATH one, a
// NEITHER example lowers both). The bonuses are log-odds added to the frame's
// evidence; one identical example gives 8 x strength. Writes both bonuses.
void teachBonus (const float* embedding, const std::vector<Example>& examples, float strength,
                 float& essBonus, float& breathBonus) noexcept;

// Similarity of a frame to an example from the squared distance of their
// embeddings (summed in float over the 64 values in ascending order):
// exp(-(mean squared difference) / 0.5186792). Below teachSimilarityFloor an
// example has no influence.
inline float teachSimilarity (float squaredDistance) noexcept
{
    return std::exp (squaredDistance * (-0.015625f) / 0.5186792f);
}

constexpr float teachSimilarityFloor = 0.02f;

// Adds the weight w of one close example of the given label to the bonuses.
inline void addTeachWeight (Label label, float w, float& essBonus, float& breathBonus) noexcept
{
    if (label == Label::ESS)          { essBonus += w; breathBonus -= w; }
    else if (label == Label::BREATH)  { breathBonus += w; essBonus -= w; }
    else                              { essBonus -= w; breathBonus -= w; }
}

struct Calibration
{
    std::vector<Example> examples;   // in the order they were made; Pin::exampleIndex points here
    std::vector<Pin> pins;

    // Statistics of the capture samples [start, end): the frames whose centre
    // (hop x i + frameSize / 2) lies in the range and whose level is not below
    // -100 dB. A range without such frames gives zeros with frameCount 0.
    static ExampleStats statsFor (const AnalysisResult& analysis, int64_t start, int64_t end);

    // Number of examples carrying the label.
    int count (Label label) const noexcept;

    // --- Saved byte form of the examples (the pins are never saved) ---------
    // A 12-byte header ("TVCL", version 3, record count) and one 348-byte record
    // per example, all little-endian int32 and IEEE single floats.
    static constexpr int bytesVersion = 3;
    static constexpr size_t headerBytes = 12;
    static constexpr size_t recordBytes = 4 + 4 * (ExampleStats::summarySize + FrameFeatures::embeddingSize) + 4;
    static constexpr int maxStoredExamples = 256;      // records read back at most
    static constexpr int32_t maxFrameCount = 10000000;

    // Payload of every example, in order (there is no cap on writing).
    juce::MemoryBlock toBytes() const;

    // Examples of the valid records of a payload; pins empty. Never fails: a wrong
    // header gives no examples, a damaged record is skipped on its own, and a
    // truncated payload gives the whole records before the cut. The bytes may lie
    // at any address.
    static Calibration fromBytes (const void* data, size_t size);
};

static_assert (Calibration::recordBytes == 348, "saved record size");

} // namespace tv
