#include "Segmentation.h"

#include <algorithm>
#include <cmath>

namespace tv
{

GainEnvelope::GainEnvelope (std::shared_ptr<const Segmentation> segmentationToUse)
    : segmentation (std::move (segmentationToUse))
{
    if (segmentation == nullptr || segmentation->segments.size() < 2)
        return;

    const auto& segs = segmentation->segments;
    boundaries.reserve (segs.size() - 1);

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
        boundaries.push_back (b);
    }
}

void GainEnvelope::compute (Label stem, int64_t start, int count, float* out) const noexcept
{
    if (count <= 0)
        return;

    if (segmentation == nullptr || segmentation->segments.empty())
    {
        std::fill (out, out + count, stem == Label::VOICE ? 1.0f : 0.0f);
        return;
    }

    const int64_t stop = start + count;

    // Label mask: samples before the first segment take its label, samples from
    // the last segment's start on take the last label.
    const auto& segs = segmentation->segments;
    const auto firstAfter = std::upper_bound (segs.begin(), segs.end(), start,
                                              [] (int64_t t, const Segment& s) { return t < s.start; });
    size_t index = firstAfter == segs.begin() ? 0 : (size_t) (firstAfter - segs.begin()) - 1;

    for (int64_t t = start; t < stop;)
    {
        while (index + 1 < segs.size() && segs[index + 1].start <= t)
            ++index;

        const int64_t spanEnd = index + 1 < segs.size() ? std::min (segs[index + 1].start, stop) : stop;
        std::fill (out + (t - start), out + (spanEnd - start), segs[index].label == stem ? 1.0f : 0.0f);
        t = spanEnd;
    }

    // Crossfades: a linear ramp of 2 x halfWidth samples across each boundary
    // between a segment of the stem and one of another label.
    const auto reach = [] (const Boundary& b) { return b.position + (int64_t) std::ceil (b.halfWidth); };
    auto it = std::partition_point (boundaries.begin(), boundaries.end(),
                                    [&] (const Boundary& b) { return reach (b) < start; });

    for (; it != boundaries.end(); ++it)
    {
        const Boundary& b = *it;
        const int64_t r = (int64_t) std::ceil (b.halfWidth);
        if (b.position - r >= stop)
            break;
        if (b.halfWidth <= 0.5f)
            continue;   // a hard switch at the boundary

        const float gl = b.leftLabel == stem ? 1.0f : 0.0f;
        const float gr = b.rightLabel == stem ? 1.0f : 0.0f;
        if (gl == gr)
            continue;

        const float width = b.halfWidth + b.halfWidth;
        const int64_t first = std::max (b.position - r, start);
        const int64_t last = std::min (b.position + r, stop);
        for (int64_t t = first; t < last; ++t)
        {
            const float w = std::clamp ((float) (t - b.position + r) / width, 0.0f, 1.0f);
            out[t - start] = w * (gr - gl) + gl;
        }
    }
}

} // namespace tv
