#include "GainEnvelope.h"
#include "WideVectors.h"

#include <algorithm>
#include <cmath>

namespace tv
{

namespace
{
// Gains are written a block at a time on the audio threads: with the widest
// stores the processor has.
TV_WIDE_VECTOR_CLONES
void fillGains (float* out, int64_t count, float value) noexcept
{
    for (int64_t i = 0; i < count; ++i)
        out[i] = value;
}

// out[i] for the ramp steps firstStep + i: step / width clamped to 0..1, from gl to gr.
TV_WIDE_VECTOR_CLONES
void writeRamp (float* out, int count, int firstStep, float width, float gl, float gr) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float w = std::clamp ((float) (firstStep + i) / width, 0.0f, 1.0f);
        out[i] = w * (gr - gl) + gl;
    }
}

// Index of the last segment whose start is at most t, or 0: a binary search
// without data-dependent branches.
size_t lastSegmentStartingAtOrBefore (const std::vector<Segment>& segs, int64_t t) noexcept
{
    const Segment* base = segs.data();
    size_t n = segs.size();
    while (n > 1)
    {
        const size_t half = n / 2;
        base = base[half].start <= t ? base + half : base;
        n -= half;
    }
    return (size_t) (base - segs.data());
}
} // namespace

GainEnvelope::GainEnvelope (std::shared_ptr<const Segmentation> segmentationToUse)
    : segmentation (std::move (segmentationToUse))
{
    if (segmentation == nullptr || segmentation->segments.size() < 2)
        return;

    const auto& segs = segmentation->segments;
    boundaries.reserve (segs.size() - 1);

    // Where each stretch of 2^shift samples starts in the segment list, up to
    // the last segment's start: at most about a million stretches.
    const int64_t extent = std::max<int64_t> (segs.back().start, 0) + 1;
    while ((extent >> bucketShift) >= ((int64_t) 1 << 20))
        ++bucketShift;
    firstSegmentOfBucket.resize ((size_t) ((extent >> bucketShift) + 1));
    for (size_t b = 0; b < firstSegmentOfBucket.size(); ++b)
        firstSegmentOfBucket[b] = (uint32_t) lastSegmentStartingAtOrBefore (segs, (int64_t) b << bucketShift);

    for (size_t k = 1; k < segs.size(); ++k)
    {
        const auto& left = segs[k - 1];
        const auto& right = segs[k];
        const bool breath = left.label == Label::BREATH || right.label == Label::BREATH;
        const float fade = breath ? segmentation->breathFadeSamples : segmentation->essFadeSamples;
        const float leftLength = (float) (left.end - left.start);
        const float rightLength = (float) (right.end - right.start);

        Boundary b;
        b.position = right.start;
        b.leftLabel = left.label;
        b.rightLabel = right.label;
        b.halfWidth = std::max (0.0f, std::min (rightLength * 0.5f, std::min (leftLength * 0.5f, fade * 0.5f)));
        b.reach = (int64_t) std::ceil (b.halfWidth);
        boundaries.push_back (b);
    }
}

size_t GainEnvelope::segmentAt (int64_t t) const noexcept
{
    const auto& segs = segmentation->segments;
    if (firstSegmentOfBucket.empty() || t < 0)
        return lastSegmentStartingAtOrBefore (segs, t);

    // The stretch holding t gives the segment at its start; from there only the
    // segments that start within the stretch remain to be passed.
    const auto bucket = std::min ((size_t) (t >> bucketShift), firstSegmentOfBucket.size() - 1);
    size_t index = firstSegmentOfBucket[bucket];
    while (index + 1 < segs.size() && segs[index + 1].start <= t)
        ++index;
    return index;
}

void GainEnvelope::compute (Label stem, int64_t start, int count, float* out) const noexcept
{
    if (count <= 0)
        return;

    if (segmentation == nullptr || segmentation->segments.empty())
    {
        fillGains (out, count, stem == Label::VOICE ? 1.0f : 0.0f);
        return;
    }

    const int64_t stop = start + count;

    // Label mask: samples before the first segment take its label, samples from
    // the last segment's start on take the last label.
    const auto& segs = segmentation->segments;
    const size_t first = segmentAt (start);
    size_t index = first;

    for (int64_t t = start; t < stop;)
    {
        while (index + 1 < segs.size() && segs[index + 1].start <= t)
            ++index;

        const int64_t spanEnd = index + 1 < segs.size() ? std::min (segs[index + 1].start, stop) : stop;
        fillGains (out + (t - start), spanEnd - t, segs[index].label == stem ? 1.0f : 0.0f);
        t = spanEnd;
    }

    // Crossfades: a linear ramp of 2 x halfWidth samples across each boundary
    // between a segment of the stem and one of another label. A ramp reaches at
    // most half way into each of its segments, so no boundary before the one at
    // the start of the segment holding `start` reaches the request.
    for (size_t k = first > 0 ? first - 1 : 0; k < boundaries.size(); ++k)
    {
        const Boundary& b = boundaries[k];
        const int64_t r = b.reach;
        if (b.position - r >= stop)
            break;
        if (b.halfWidth <= 0.5f)
            continue;   // a hard switch at the boundary

        const float gl = b.leftLabel == stem ? 1.0f : 0.0f;
        const float gr = b.rightLabel == stem ? 1.0f : 0.0f;
        if (gl == gr)
            continue;

        // Sample t takes step t - (position - r) of the ramp.
        const int64_t from = std::max (b.position - r, start);
        const int64_t to = std::min (b.position + r, stop);
        if (to > from)
            writeRamp (out + (from - start), (int) (to - from), (int) (from - (b.position - r)),
                       b.halfWidth + b.halfWidth, gl, gr);
    }
}

} // namespace tv
