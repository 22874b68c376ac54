#pragma once

// One second-order IIR section: coefficients designed by
// juce::dsp::IIR::Coefficients, run exactly as juce::dsp::IIR::Filter runs
// them (transposed direct form II, the same operations in the same order, so
// the same output to the bit), but inline. JUCE's per-sample call goes through
// the shared coefficient object and an out-of-line order check on every
// sample, which made the analyser's three filters a quarter of its time.

#include <juce_dsp/juce_dsp.h>

namespace tv
{

struct Biquad
{
    // Takes the five normalised coefficients (b0, b1, b2, a1, a2) of a
    // second-order design and clears the state.
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& design) noexcept
    {
        jassert (design.getFilterOrder() == 2);
        const float* c = design.coefficients.begin();
        b0 = c[0]; b1 = c[1]; b2 = c[2]; a1 = c[3]; a2 = c[4];
        reset();
    }

    void reset() noexcept   { s1 = s2 = 0.0f; }

    float processSample (float x) noexcept
    {
        const float out = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * out) + s2;
        s2 = (b2 * x) - (a2 * out);
        return out;
    }

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

} // namespace tv
