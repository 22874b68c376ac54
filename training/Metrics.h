#pragma once

// Precision, recall and F1 counting shared by the trainer's calibration and the
// evaluation, and the probability threshold that a sensitivity stands for.

#include "engine/Segmentation.h"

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

// The probability threshold the segmentation uses for a sensitivity (0.9707 at
// 0, 0.8022 at the default 0.5, 0.3318 at 1); both classes share the rule.
inline float thresholdFor (float sensitivity)
{
    DetectionSettings settings;
    settings.essSensitivity = sensitivity;
    return effectiveThresholds (settings).first;
}

} // namespace training
} // namespace tv
