#pragma once

// Precision, recall and F1 counting shared by the trainer's calibration and the
// evaluation, and the probability threshold that a sensitivity stands for.

#include <cmath>

namespace tv
{
namespace training
{

struct Counts
{
    double tp = 0, fp = 0, fn = 0;

    double precision() const { return tp + fp > 0 ? tp / (tp + fp) : 0.0; }
    double recall() const { return tp + fn > 0 ? tp / (tp + fn) : 0.0; }
    double f1() const { return tp > 0 ? 2 * tp / (2 * tp + fp + fn) : 0.0; }

    void add (bool detected, bool positive)
    {
        tp += detected && positive;
        fp += detected && ! positive;
        fn += ! detected && positive;
    }
    void operator+= (const Counts& o) { tp += o.tp; fp += o.fp; fn += o.fn; }
};

// The segmentation's threshold for a sensitivity s: the logistic function of
// 3.5 - 4.2 s (0.9707 at 0, 0.8022 at 0.5, 0.3318 at 1).
inline float thresholdFor (float sensitivity)
{
    return 1.0f / (1.0f + std::exp (-(3.5f - 4.2f * sensitivity)));
}

} // namespace training
} // namespace tv
