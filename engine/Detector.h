#pragma once

// The ESS and BREATH detector's run-time side: builds each frame's 338 inputs
// from the analysis, evaluates the two ensembles of three networks, fuses their
// probabilities and forms the 64-value embedding. The analyser calls
// detector::scoreFrames as the last step of its analysis; the training tools
// call buildInputs (feature dump) and scoreInputs (evaluation of a model that
// is not compiled in yet), so training and use read the features the same way.

#include "engine/DetectorWeights.h"
#include "engine/Types.h"

#include <cstddef>

namespace tv
{

// One complete set of detector tables. shipped() names the compiled-in model;
// the trainer points one at tables it has just trained.
struct DetectorModel
{
    enum { ess = 0, breath = 1 };   // first index of the per-class tables

    const float* mu = nullptr;      // 338 input means
    const float* sd = nullptr;      // 338 input deviations
    const float* w1[2][DetectorWeights::numNetworks] = {};   // 338 x 32, input-major
    const float* b1[2][DetectorWeights::numNetworks] = {};   // 32
    const float* w2[2][DetectorWeights::numNetworks] = {};   // 32
    float b2[2][DetectorWeights::numNetworks] = {};
    const float* embeddingMean = nullptr;   // 64
    const float* embeddingStd = nullptr;    // 64

    static const DetectorModel& shipped() noexcept;
};

namespace detector
{

constexpr int numInputs = DetectorWeights::numInputs;
constexpr int numHidden = DetectorWeights::numHidden;
constexpr int numNetworks = DetectorWeights::numNetworks;
constexpr int embeddingSize = DetectorWeights::embeddingSize;

// Frames below this level, or whose level is not a number, are not scored: both
// scores and the embedding stay 0.
constexpr float minScoredEnergyDb = -100.0f;

// The 338 unstandardised inputs of one frame, in single precision:
//   0 level against the capture's voice level, 1 against the local voice level,
//   2 against the noise floor; 3..9 the seven band levels against the frame's
//   level; 10 log10 of the centroid (at least 50 Hz); 11..19 flatness,
//   periodicity, local maximum periodicity, voiced fraction, log10(ms since and
//   until voiced + 1), level slope, high-frequency ratio, cepstral peak;
//   20..283 the 24 mel levels of frames i-10, i-8, .., i+10; 284..337 the means of
//   the six groups of four mel levels of frames i-40, i-30, .., i+40.
// Every mel value is taken against the local voice level of frame i; frame
// indices are clamped to the capture.
void buildInputs (const AnalysisResult& analysis, size_t frame, float* inputs) noexcept;

struct FrameScores
{
    float ess = 0.0f;
    float breath = 0.0f;
    float embedding[embeddingSize] = {};
};

// Standardises the 338 inputs in place, then evaluates the six networks.
void scoreInputs (const DetectorModel& model, float* inputs, FrameScores& out) noexcept;

// Hidden sums of one network: h[j] = b1[j] + w1[32k + j] * z[k] for k = 0..337
// in ascending order, accumulated from the bias upwards.
void hiddenSums (const float* w1, const float* b1, const float* z, float* h) noexcept;

// Output probability of one network from its hidden sums: only units above 0
// take part, in ascending order, accumulated from the output bias upwards.
float networkProbability (const float* h, const float* w2, float b2) noexcept;

// Mean of the three probabilities of a class, kept just inside 0 and 1.
float fuse (float probabilitySum) noexcept;

// Writes essScore, breathScore and the embedding of every frame: frames below
// -100 dB (or with a level that is not a number) get zeros, the others are
// scored with the model.
void scoreFrames (AnalysisResult& analysis, const DetectorModel& model = DetectorModel::shipped()) noexcept;

// The same for the frames begin .. end - 1 only; they read the other frames'
// features but write nothing outside their own scores and embedding, so
// separate ranges can be scored on separate threads at once.
void scoreFrames (AnalysisResult& analysis, size_t begin, size_t end,
                  const DetectorModel& model = DetectorModel::shipped()) noexcept;

} // namespace detector
} // namespace tv
