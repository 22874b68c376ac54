#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tv::testhost
{

// The DAW's file writer for integer formats. Each written sample is the rendered
// sample rounded to one of its two nearest integer steps, chosen so that the
// three stems add up to the input sample exactly wherever the rendered stems do:
// VOICE rounds on its own, ESS rounds the running sum VOICE + ESS, and BREATH
// takes what remains of the input (kept only when within one step of its render).
// A silent rendered sample is always written as silence.
//
// The passes come one after another, so what ESS and BREATH need of the earlier
// stems is remembered: one bit per sample for "the stem is the whole input as
// the plug-in had it" (otherwise it is silent), and the rare samples in between
// (crossfades) in full. The plug-in has each input sample as a float, which is
// the sample itself up to 24 bits and the sample rounded to float beyond: the
// bit stands for that float, so a 32-bit take costs no more than a 24-bit one.
class StemQuantiser
{
public:
    StemQuantiser (int bits, int channels, int64_t length)
        : scale (std::ldexp (1.0, bits - 1)), shift (32 - bits), voiceTrace ((size_t) channels), essTrace ((size_t) channels)
    {
        for (auto* traces : { &voiceTrace, &essTrace })
            for (auto& t : *traces)
                t.whole.assign ((size_t) (length + 63) / 64, 0);
    }

    int64_t stepsOf (int word) const noexcept   { return (int64_t) word >> shift; }

    int wordOf (int64_t q) const noexcept
    {
        const auto lo = (int64_t) -scale, hi = (int64_t) scale - 1;
        return (int) ((uint32_t) std::clamp (q, lo, hi) << shift);
    }

    // Samples of the earlier stems held in full (value and steps) for the later passes.
    size_t samplesHeldInFull() const noexcept
    {
        size_t n = 0;
        for (const auto* traces : { &voiceTrace, &essTrace })
            for (const auto& t : *traces)
                n += t.fractions.size();
        return n;
    }

    void startPass()
    {
        for (auto* traces : { &voiceTrace, &essTrace })
            for (auto& t : *traces)
                t.cursor = 0;
    }

    // Steps to write for a rendered sample of stem k (0 VOICE, 1 ESS, 2 BREATH)
    // at a position, given the input's steps there. Positions arrive in order.
    int64_t quantise (int k, int c, int64_t position, float rendered, int64_t input)
    {
        const double s = (double) rendered * scale;
        // The input as the plug-in had it, in steps: a whole number of steps.
        const double image = (double) (float) ((double) input / scale) * scale;
        auto& voice = voiceTrace[(size_t) c];
        auto& ess = essTrace[(size_t) c];

        if (k == 0)
            return voice.record (position, s, image, roundHalfUp (s));

        if (k == 1)
        {
            // The running sum VOICE + ESS, rounded; where it is the whole input
            // to within a step (BREATH silent but for rounding), the input itself.
            if (s == 0.0)
                return 0;
            const double sum = voice.valueAt (position, image) + s;
            const int64_t rounded = std::abs (sum - (double) input) <= 1.0 ? input : roundHalfUp (sum);
            return ess.record (position, s, image, rounded - voice.stepsAt (position, image));
        }

        // BREATH: what remains of the input, unless that strays from the render.
        if (s == 0.0)
            return 0;
        const int64_t rest = input - voice.stepsAt (position, image) - ess.stepsAt (position, image);
        return std::abs ((double) rest - s) <= 1.0 ? rest : roundHalfUp (s);
    }

    // The same for a window of one channel: rendered samples and the input's
    // words in, the words to write out.
    void quantiseWindow (int k, int c, int64_t start, int n, const float* rendered, const int* inputWords, int* out)
    {
        for (int i = 0; i < n; ++i)
            out[i] = wordOf (quantise (k, c, start + i, rendered[i], stepsOf (inputWords[i])));
    }

private:
    static int64_t roundHalfUp (double v) noexcept   { return (int64_t) std::floor (v + 0.5); }

    struct Fraction
    {
        int64_t position;
        double value;    // the rendered sample, in steps
        int64_t steps;   // what was written
    };

    struct Trace
    {
        std::vector<uint64_t> whole;      // bit set: the stem is the input's image, written as it
        std::vector<Fraction> fractions;  // samples neither silent nor the whole input
        size_t cursor = 0;

        // What was written for a stem sample (value in steps) where the input's
        // image is `image`.
        int64_t record (int64_t position, double value, double image, int64_t steps)
        {
            if (value == 0.0)
                return 0;
            if (value == image && (double) steps == image)
            {
                whole[(size_t) position >> 6] |= uint64_t (1) << (position & 63);
                return steps;
            }
            fractions.push_back ({ position, value, steps });
            return steps;
        }

        const Fraction* fractionAt (int64_t position)
        {
            while (cursor < fractions.size() && fractions[cursor].position < position)
                ++cursor;
            return cursor < fractions.size() && fractions[cursor].position == position ? &fractions[cursor] : nullptr;
        }

        bool isWhole (int64_t position) const
        {
            return ((whole[(size_t) position >> 6] >> (position & 63)) & 1) != 0;
        }

        // The rendered sample and what was written for it, in steps.
        double valueAt (int64_t position, double image)
        {
            if (const auto* f = fractionAt (position))
                return f->value;
            return isWhole (position) ? image : 0.0;
        }

        int64_t stepsAt (int64_t position, double image)
        {
            if (const auto* f = fractionAt (position))
                return f->steps;
            return isWhole (position) ? (int64_t) image : 0;
        }
    };

    const double scale;
    const int shift;
    std::vector<Trace> voiceTrace, essTrace;
};

} // namespace tv::testhost
