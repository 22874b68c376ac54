#pragma once

// The counting behind the evaluation's figures, apart from reading and
// analysing takes: frame counts of a per-frame decision, event matching of
// detected runs against labelled ranges, start and end errors of regions that
// match one label, false regions a minute in takes without a class, medians.
// Frame counts through the segmentation (countsFor, segmentationCounts) live in
// TakeIo.h, shared with the trainer's calibration.

#include "engine/Types.h"
#include "training/Metrics.h"
#include "training/TakeIo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tv
{
namespace training
{

// A detected run or region, [first, second) in samples.
using SampleRange = std::pair<int64_t, int64_t>;

// Event counts of one class: labelled ranges found by a detected run, and
// detected runs that are right.
struct EventCounts
{
    double found = 0, labelled = 0, right = 0, detected = 0;
    double precision() const { return detected > 0 ? right / detected : 0.0; }
    double recall() const { return labelled > 0 ? found / labelled : 0.0; }
    void operator+= (const EventCounts& o) { found += o.found; labelled += o.labelled; right += o.right; detected += o.detected; }
};

// True when the half-open ranges [a0, a1) and [b0, b1) share a sample.
inline bool overlaps (int64_t a0, int64_t a1, int64_t b0, int64_t b1) noexcept { return a0 < b1 && b0 < a1; }

// Frame counts of class cls for a per-frame decision, over the frames that
// count for the class (countsFor); with aboveGateOnly only over the frames above
// the segmentation's noise gate (noise floor + 6 dB).
Counts frameCounts (const Take& take, const AnalysisResult& a, uint8_t cls, const std::function<bool (size_t)>& detected,
                    bool aboveGateOnly = false);

// Event counts of class cls: a labelled range is found when a run overlaps it;
// a run is right when it overlaps a labelled range of the class. Runs lying
// wholly inside the ignore ranges of the class (one, or several that touch or
// overlap) are not counted.
EventCounts eventCounts (const std::vector<LabelRange>& labels, const std::vector<LabelRange>& ignores, uint8_t cls,
                         const std::vector<SampleRange>& runs);

// Runs of consecutive detected frames, each from half a hop before its first
// frame's centre to half a hop after its last one's.
std::vector<SampleRange> frameRuns (const AnalysisResult& a, const std::function<bool (size_t)>& detected);

// The segmentation's regions of class cls.
std::vector<SampleRange> segmentRuns (const Segmentation& s, uint8_t cls);

// Median of the values (the mean of the middle two for an even count; 0 for none).
double median (std::vector<double> v);

// Start and end errors in ms (region minus label: negative is early) of the
// regions that overlap exactly one label of class cls, which overlaps no other
// region: where both sides agree on which sound is meant. Appends to starts and ends.
void edgeErrors (const std::vector<LabelRange>& labels, uint8_t cls, const std::vector<SampleRange>& regions,
                 double sampleRate, std::vector<double>& starts, std::vector<double>& ends);

// Regions of a class found in the takes that have no label of that class, and
// those takes' length.
struct FalseRegions
{
    size_t takes = 0;
    double seconds = 0, regions = 0;

    // Counts a take of the given length when it has no label of class cls.
    void add (const std::vector<LabelRange>& labels, uint8_t cls, size_t numRegions, double takeSeconds);
    double perMinute() const { return seconds > 0 ? regions / (seconds / 60.0) : 0.0; }
};

} // namespace training
} // namespace tv
