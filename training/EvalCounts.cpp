/*
 * Counts one class's detections against a take's labels, frame by frame and event by event.
 * frameCounts tallies a per-frame decision over the frames that countsFor admits. frameRuns and
 * segmentRuns turn a per-frame decision or a segmentation into sample ranges, which eventCounts
 * matches against labelled and ignore ranges and edgeErrors compares at their edges. median sums
 * up such errors, and FalseRegions gathers region counts over takes that lack the class.
 */
#include "training/EvalCounts.h"

#include "training/FeatureFile.h"

#include <algorithm>

namespace tv
{
namespace training
{

Counts frameCounts (const Take& take, const AnalysisResult& a, uint8_t cls, const std::function<bool (size_t)>& detected,
                    bool aboveGateOnly)
{
    Counts out;
    for (size_t i = 0; i < a.frames.size(); ++i)
    {
        if (! countsFor (take, a, cls, i))
            continue;
        // Written as a negated greater-than, so a frame at exactly floor + 6 dB, or one whose
        // energy is NaN, is skipped.
        if (aboveGateOnly && ! (a.frames[i].energyDb > a.noiseFloorDb + 6.0f))
            continue;
        // The truth is the label at the frame's centre sample; the decision is whatever the
        // caller's predicate says for frame i.
        out.add (detected (i), classAt (take.labels, frameCentre (a, i)) == cls);
    }
    return out;
}

namespace
{
// True when ranges of the class together cover every sample of the run: a run
// over two touching ignore ranges (an f right before a theta) lies as wholly
// in ignored stretches as one inside a single range.
bool coveredBy (const std::vector<LabelRange>& ranges, uint8_t cls, const SampleRange& run)
{
    int64_t reached = run.first;
    bool any = false;
    // Passes over the ranges repeat until one makes no progress, so ranges in any order can chain.
    // For run [100, 300) with ranges [200, 300) then [100, 200), the first pass reaches 200 and
    // the second reaches 300.
    for (bool advanced = true; reached < run.second && advanced;)
    {
        advanced = false;
        for (const auto& r : ranges)
            if (r.cls == cls && r.start <= reached && reached < r.end)
            {
                reached = r.end;
                advanced = any = true;
            }
    }
    // An empty run never enters the loop and leaves any false, so it is never treated as covered.
    return any && reached >= run.second;
}
} // namespace

EventCounts eventCounts (const std::vector<LabelRange>& labels, const std::vector<LabelRange>& ignores, uint8_t cls,
                         const std::vector<SampleRange>& runs)
{
    EventCounts out;
    for (const auto& label : labels)
    {
        if (label.cls != cls)
            continue;
        out.labelled += 1;
        // A label counts as found once, however many runs overlap it, and runs inside ignore
        // ranges still find labels here.
        for (const auto& run : runs)
            if (overlaps (label.start, label.end, run.first, run.second))
            {
                out.found += 1;
                break;
            }
    }
    for (const auto& run : runs)
    {
        if (coveredBy (ignores, cls, run))
            continue;
        // Only runs not covered by ignore ranges are counted, and each is right at most once.
        out.detected += 1;
        for (const auto& label : labels)
            if (label.cls == cls && overlaps (label.start, label.end, run.first, run.second))
            {
                out.right += 1;
                break;
            }
    }
    return out;
}

std::vector<SampleRange> frameRuns (const AnalysisResult& a, const std::function<bool (size_t)>& detected)
{
    std::vector<SampleRange> runs;
    for (size_t i = 0; i < a.frames.size();)
    {
        if (! detected (i))
        {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < a.frames.size() && detected (j + 1))
            ++j;
        // With hop 512 and centres 1000 and 2024, the run is [744, 2280); hop / 2 is integer
        // division.
        runs.emplace_back (frameCentre (a, i) - a.hop / 2, frameCentre (a, j) + a.hop / 2);
        // Continues after the run's last frame, which is known to end it.
        i = j + 1;
    }
    return runs;
}

std::vector<SampleRange> segmentRuns (const Segmentation& s, uint8_t cls)
{
    std::vector<SampleRange> runs;
    for (const auto& seg : s.segments)
        if (static_cast<uint8_t> (seg.label) == cls)
            runs.emplace_back (seg.start, seg.end);
    return runs;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const size_t m = v.size() / 2;
    // For {3, 1, 2, 4}, sorting gives 1, 2, 3, 4, m is 2, and the result is (2 + 3) / 2 = 2.5.
    return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void edgeErrors (const std::vector<LabelRange>& labels, uint8_t cls, const std::vector<SampleRange>& regions,
                 double sampleRate, std::vector<double>& starts, std::vector<double>& ends)
{
    const double msPerSample = 1000.0 / sampleRate;
    for (const auto& label : labels)
    {
        if (label.cls != cls)
            continue;
        int hits = 0;
        SampleRange hit;
        for (const auto& r : regions)
            if (overlaps (label.start, label.end, r.first, r.second))
            {
                ++hits;
                hit = r;
            }
        // Labels overlapped by no region, or by several, give no error.
        if (hits != 1)
            continue;
        int labelsHit = 0;
        for (const auto& other : labels)
            labelsHit += other.cls == cls && overlaps (other.start, other.end, hit.first, hit.second) ? 1 : 0;
        // labelsHit includes this label itself, so 1 means the region touches no other label of
        // the class.
        if (labelsHit != 1)
            continue;
        // At 48000 Hz, a region starting 240 samples before its label gives -5 ms.
        starts.push_back (static_cast<double> (hit.first - label.start) * msPerSample);
        ends.push_back (static_cast<double> (hit.second - label.end) * msPerSample);
    }
}

void FalseRegions::add (const std::vector<LabelRange>& labels, uint8_t cls, size_t numRegions, double takeSeconds)
{
    // A take holding the class adds nothing, so perMinute covers only class-free takes.
    if (std::any_of (labels.begin(), labels.end(), [cls] (const LabelRange& r) { return r.cls == cls; }))
        return;
    ++takes;
    seconds += takeSeconds;
    regions += static_cast<double> (numRegions);
}

} // namespace training
} // namespace tv
