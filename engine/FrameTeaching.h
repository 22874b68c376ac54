#pragma once

// The teaching bonuses of every frame of an analysis, as the segmentation needs
// them: the same values as teachBonus gives frame by frame, bit for bit, computed
// for several frames and examples at once.
//
// The similarities of the frames to the examples depend on neither the settings
// nor the teaching strength. An analysis that is shared (owned by a shared
// pointer, as every published analysis is) keeps the similarities to the latest
// example set in its memo, so that re-segmenting after a slider step only
// weighs them again; they go with the analysis. An analysis must not change
// once it is shared.

#include "Calibration.h"
#include "Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tv
{

// A check value of the analysis: its size, its noise floor and the level and
// embedding of 64 frames spread over it. What is kept in an analysis's memo is
// used only while it matches, which guards against an analysis that was
// changed while shared (which must not happen).
uint64_t analysisFingerprint (const AnalysisResult& analysis) noexcept;

class FrameTeaching
{
public:
    static constexpr int framesPerBatch = 4;

    FrameTeaching (const AnalysisResult& analysis, const std::vector<Example>& examples, float strength);
    ~FrameTeaching();

    // Whether any example takes part: without, every bonus is 0.
    bool isActive() const noexcept   { return ! essSigns.empty(); }

    // Bonuses of up to framesPerBatch frames, given by ascending frame indices;
    // frames are to be asked for in ascending order across calls.
    void bonuses (const size_t* frames, int count, float* essBonus, float* breathBonus);

    // Once every frame to be taught has been asked for: keeps the similarities
    // worked out here in the memo of the shared analysis, for its later
    // segmentations.
    void keep();

    struct Similarities;

private:
    void computeBatch (const size_t* frames, int count, float* essBonus, float* breathBonus);
    void weighStored (const size_t* frames, int count, float* essBonus, float* breathBonus) const noexcept;
    void record (size_t example, float similarity) noexcept;

    const AnalysisResult& analysis;
    float gain;
    std::vector<float> essSigns, breathSigns;   // +1 or -1 per taking part example
    std::vector<float> groups;                  // embeddings, value by value per group of examples
    std::vector<float> distances;

    std::shared_ptr<const Similarities> stored;   // the similarities kept from an earlier segmentation
    std::shared_ptr<const Similarities> reused;   // kept ones whose first examples are still taught
    size_t reusedExamples = 0;                    // how many of them
    std::shared_ptr<Similarities> recording;      // the similarities being kept by this one
};

} // namespace tv
