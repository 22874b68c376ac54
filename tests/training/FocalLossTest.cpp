// The trainer's per-frame loss: cross-entropy, or the focal loss with gamma > 0.

#include "training/FocalLoss.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tv::training;

const float logits[] = { -80.0f, -12.0f, -3.0f, -0.7f, 0.0f, 0.4f, 2.5f, 9.0f, 80.0f };

TEST (FocalLoss, GammaZeroIsTheCrossEntropyAndItsGradientBitForBit)
{
    for (float o : logits)
        for (bool positive : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "o " << o << (positive ? " positive" : " negative"));
            const double q = positive ? 1.0 / (1.0 + std::exp (-static_cast<double> (o)))
                                      : 1.0 / (1.0 + std::exp (static_cast<double> (o)));
            EXPECT_NEAR (focalLoss (o, positive, 0.0), -std::log (q), 1e-9 * (1.0 - std::log (q)));
            // The training steps with gamma 0 must stay those of the plain
            // cross-entropy to the last bit, so that the tables do not change.
            const float p = 1.0f / (1.0f + std::exp (-o));
            EXPECT_EQ (focalGradient (o, positive, 0.0), p - (positive ? 1.0f : 0.0f));
        }
}

TEST (FocalLoss, GradientIsTheLossDerivativeOnBothSides)
{
    for (double gamma : { 0.5, 1.0, 2.0, 3.0 })
        for (float o : { -6.0f, -2.0f, -0.7f, 0.0f, 0.4f, 1.5f, 5.0f })
            for (bool positive : { true, false })
            {
                SCOPED_TRACE (testing::Message() << "gamma " << gamma << " o " << o << (positive ? " positive" : " negative"));
                const float h = 1e-2f;
                const double numeric = (focalLoss (o + h, positive, gamma) - focalLoss (o - h, positive, gamma)) / (2.0 * h);
                EXPECT_NEAR (focalGradient (o, positive, gamma), numeric, 1e-3 * std::abs (numeric) + 1e-6);
                // A positive and a negative with mirrored logits are the same case.
                EXPECT_DOUBLE_EQ (focalLoss (o, positive, gamma), focalLoss (-o, ! positive, gamma));
                EXPECT_FLOAT_EQ (focalGradient (o, positive, gamma), -focalGradient (-o, ! positive, gamma));
            }
}

TEST (FocalLoss, WeighsFramesTheNetworkGetsRightLessAndStaysFiniteAtLargeLogits)
{
    // Share of the cross-entropy's gradient that the focal loss keeps: (1 - q)^2
    // times a factor near 1 for a frame that is right with confidence, near 1 for
    // one that is plainly wrong.
    const auto kept = [] (float o, bool positive) { return focalGradient (o, positive, 2.0) / focalGradient (o, positive, 0.0); };
    EXPECT_LT (kept (4.0f, true), 0.002f);      // q 0.982
    EXPECT_LT (kept (-4.0f, false), 0.002f);
    EXPECT_GT (kept (-4.0f, true), 0.9f);       // q 0.018
    EXPECT_GT (kept (4.0f, false), 0.9f);
    for (float o : { -80.0f, 80.0f })
        for (bool positive : { true, false })
        {
            EXPECT_TRUE (std::isfinite (focalLoss (o, positive, 2.0)));
            EXPECT_TRUE (std::isfinite (focalGradient (o, positive, 2.0)));
            // Plainly wrong: the whole unit gradient; plainly right: none of it.
            EXPECT_NEAR (std::abs (focalGradient (o, positive, 2.0)), (o > 0) == positive ? 0.0 : 1.0, 1e-6);
        }
}
} // namespace
