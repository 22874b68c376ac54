#pragma once

// Teaching state: taught examples (saved with the host session, survive a new
// capture) and pins (fixed ranges of the current capture, never saved).

#include "Types.h"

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

struct Calibration
{
    std::vector<Example> examples;   // in the order they were made; Pin::exampleIndex points here
    std::vector<Pin> pins;

    // Number of examples carrying the label.
    int count (Label label) const noexcept;
};

} // namespace tv
