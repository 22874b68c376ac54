#pragma once

// The trainer's loss on one frame's output logit o, and its derivative. With
// gamma 0 it is binary cross-entropy, -log q, where q is the probability the
// network gives the frame's true class (sigmoid(o) for a positive, 1 - sigmoid(o)
// for a negative). With gamma > 0 it is the focal loss, (1 - q)^gamma * -log q:
// a frame the network already gets right weighs little, one it gets wrong
// nearly as much as in cross-entropy, on both sides alike, so the training
// turns to the hard frames of either class without weighting one class more.

#include <cmath>

namespace tv
{
namespace training
{

// -log q, stable for logits of any size.
inline double crossEntropy (float o, bool positive) noexcept
{
    const double x = positive ? -static_cast<double> (o) : static_cast<double> (o);
    return x > 0 ? x + std::log1p (std::exp (-x)) : std::log1p (std::exp (x));
}

inline double focalLoss (float o, bool positive, double gamma) noexcept
{
    const double ce = crossEntropy (o, positive);
    if (gamma <= 0.0)
        return ce;
    const double miss = -std::expm1 (-ce);     // 1 - q, exact for q near 1
    return std::pow (miss, gamma) * ce;
}

// d loss / d o. With gamma 0 this is sigmoid(o) - label in single precision,
// the cross-entropy's gradient exactly as the trainer has always computed it.
// Otherwise, with s = +1 for a positive and -1 for a negative and
// dq/do = s q (1 - q):  -s (1 - q)^gamma (gamma q (-log q) + 1 - q).
inline float focalGradient (float o, bool positive, double gamma) noexcept
{
    if (gamma <= 0.0)
    {
        const float p = 1.0f / (1.0f + std::exp (-o));
        return p - (positive ? 1.0f : 0.0f);
    }
    const double ce = crossEntropy (o, positive);
    const double miss = -std::expm1 (-ce);
    const double q = 1.0 - miss;
    const double magnitude = std::pow (miss, gamma) * (gamma * q * ce + miss);
    return static_cast<float> (positive ? -magnitude : magnitude);
}

// d loss / d o of the cross-entropy against a soft target t in [0, 1] (a
// teacher's probability mixed with the label): sigmoid(o) - t.
inline float softTargetGradient (float o, float target) noexcept
{
    return 1.0f / (1.0f + std::exp (-o)) - target;
}

} // namespace training
} // namespace tv
