#pragma once

// The per-sample gains of the VOICE, ESS and BREATH stems, built from a
// segmentation; the render path asks for them a block at a time.

#include "Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tv
{

// Per-sample gains of one stem from a segmentation: 1 inside the segments of the
// stem's label, 0 elsewhere, with a linear crossfade across each boundary. The
// gains of VOICE, ESS and BREATH add up to 1 at every sample. Immutable once built;
// compute may be called from several threads at once.
class GainEnvelope
{
public:
    struct Boundary
    {
        int64_t position = 0;            // first sample of the segment after the boundary
        Label leftLabel = Label::VOICE;
        Label rightLabel = Label::VOICE;
        float halfWidth = 0.0f;          // half the crossfade length in samples, 0 or more
        int64_t reach = 0;               // halfWidth rounded up: the ramp's samples on each side
    };

    // Takes the segmentation over (null is allowed: VOICE everywhere).
    explicit GainEnvelope (std::shared_ptr<const Segmentation> segmentation);

    // Writes the gains of the stem for samples start .. start + count - 1 into
    // out[0 .. count). Outside the capture the first or last segment's label
    // continues. Takes no lock and allocates nothing; count <= 0 writes nothing.
    void compute (Label stem, int64_t start, int count, float* out) const noexcept;

    const std::shared_ptr<const Segmentation>& getSegmentation() const noexcept  { return segmentation; }
    const std::vector<Boundary>& getBoundaries() const noexcept                  { return boundaries; }

private:
    // Index of the segment holding sample t (the first one before the capture).
    size_t segmentAt (int64_t t) const noexcept;

    std::shared_ptr<const Segmentation> segmentation;
    std::vector<Boundary> boundaries;
    std::vector<uint32_t> firstSegmentOfBucket;   // segment at the start of each stretch
    int bucketShift = 12;                         // a stretch is 2^bucketShift samples
};

} // namespace tv
