#pragma once

// The trained ESS and BREATH detector: two ensembles of three networks with 338
// inputs, 32 ReLU hidden units and one output each, plus the input and embedding
// standardisation. The tables are constant data in DetectorWeights.cpp, which
// the training pipeline writes (training/README.md); the output biases are fixed
// and live here, so that the trainer keeps them frozen at these values.

namespace tv
{
namespace DetectorWeights
{

constexpr int numInputs = 338;
constexpr int numHidden = 32;
constexpr int numNetworks = 3;       // per class
constexpr int embeddingSize = 2 * numHidden;

// Input standardisation: z[k] = (x[k] - mu[k]) / sd[k].
extern const float mu[numInputs];
extern const float sd[numInputs];

// Input-to-hidden weights stored input by input: the weights from input k to the
// hidden units 0..31 are at 32k .. 32k + 31.
extern const float w1Ess0[numInputs * numHidden], w1Ess1[numInputs * numHidden], w1Ess2[numInputs * numHidden];
extern const float b1Ess0[numHidden], b1Ess1[numHidden], b1Ess2[numHidden];
extern const float w2Ess0[numHidden], w2Ess1[numHidden], w2Ess2[numHidden];
extern const float w1Breath0[numInputs * numHidden], w1Breath1[numInputs * numHidden], w1Breath2[numInputs * numHidden];
extern const float b1Breath0[numHidden], b1Breath1[numHidden], b1Breath2[numHidden];
extern const float w2Breath0[numHidden], w2Breath1[numHidden], w2Breath2[numHidden];

// The tables above by network number.
extern const float* const w1Ess[numNetworks];
extern const float* const b1Ess[numNetworks];
extern const float* const w2Ess[numNetworks];
extern const float* const w1Breath[numNetworks];
extern const float* const b1Breath[numNetworks];
extern const float* const w2Breath[numNetworks];

// Output bias of each network (single-precision values).
constexpr float b2Ess[numNetworks] = { -0.8134049773216248f, -0.3545610010623932f, -0.09470099955797195f };
constexpr float b2Breath[numNetworks] = { -0.34721800684928894f, 0.019765999168157578f, 0.19024600088596344f };

// Embedding standardisation: the ReLU outputs of ESS network 0 (values 0..31)
// and BREATH network 0 (values 32..63) become (a - embeddingMean) / embeddingStd.
// Units that never fire have mean 0 and deviation 0.001.
extern const float embeddingMean[embeddingSize];
extern const float embeddingStd[embeddingSize];

} // namespace DetectorWeights
} // namespace tv
