// The detector tables (placeholder until the pipeline has run).

#include "engine/DetectorWeights.h"

namespace tv
{
namespace DetectorWeights
{

// Listing one value zero-fills the rest of the array, so every input mean is 0.
const float mu[numInputs] = { 0.0f };
const float sd[numInputs] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
// Zero first-layer weights and biases make every hidden sum 0. networkProbability then finds no
// unit above 0 and returns the logistic of b2 alone: for ESS network 0 that is 1 / (exp(0.8134) +
// 1), about 0.307, whatever the frame.
const float w1Ess0[numInputs * numHidden] = { 0.0f };
const float b1Ess0[numHidden] = { 0.0f };
// With no hidden unit above 0, these output weights are never used.
const float w2Ess0[numHidden] = { 0.0f };
const float w1Ess1[numInputs * numHidden] = { 0.0f };
const float b1Ess1[numHidden] = { 0.0f };
const float w2Ess1[numHidden] = { 0.0f };
const float w1Ess2[numInputs * numHidden] = { 0.0f };
const float b1Ess2[numHidden] = { 0.0f };
const float w2Ess2[numHidden] = { 0.0f };
// The BREATH networks give 0.414, 0.505 and 0.547 from their biases. That makes a sum of about
// 1.466 and a fused score of about 0.489 for every scored frame; ESS fuses to about 0.398 the same
// way.
const float w1Breath0[numInputs * numHidden] = { 0.0f };
const float b1Breath0[numHidden] = { 0.0f };
const float w2Breath0[numHidden] = { 0.0f };
const float w1Breath1[numInputs * numHidden] = { 0.0f };
const float b1Breath1[numHidden] = { 0.0f };
const float w2Breath1[numHidden] = { 0.0f };
const float w1Breath2[numInputs * numHidden] = { 0.0f };
const float b1Breath2[numHidden] = { 0.0f };
const float w2Breath2[numHidden] = { 0.0f };
// These lists are indexed by network number, and DetectorModel::shipped reads entry n for network
// n, so their order decides which table each network uses.
const float* const w1Ess[numNetworks] = { w1Ess0, w1Ess1, w1Ess2 };
const float* const w1Breath[numNetworks] = { w1Breath0, w1Breath1, w1Breath2 };
const float* const b1Ess[numNetworks] = { b1Ess0, b1Ess1, b1Ess2 };
const float* const b1Breath[numNetworks] = { b1Breath0, b1Breath1, b1Breath2 };
const float* const w2Ess[numNetworks] = { w2Ess0, w2Ess1, w2Ess2 };
const float* const w2Breath[numNetworks] = { w2Breath0, w2Breath1, w2Breath2 };
// A mean of 0 and deviations of 1 leave the embedding equal to the ReLU outputs, which are all 0
// while every hidden sum is 0.
const float embeddingMean[embeddingSize] = { 0.0f };
const float embeddingStd[embeddingSize] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

} // namespace DetectorWeights
} // namespace tv
