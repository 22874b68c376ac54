#pragma once

// Teaching state: taught examples (saved with the host session, survive a new
// capture) and pins (fixed ranges of the current capture, never saved).

#include "Types.h"

#include <juce_core/juce_core.h>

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

struct Calibration
{
    std::vector<Example> examples;   // in the order they were made; Pin::exampleIndex points here
    std::vector<Pin> pins;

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
