// Writing the stems to integer files: the three written stems add up to the
// input exactly (32-bit ones to the render's float precision), each stays within
// one step of what was rendered, silent or whole-input samples are written
// exactly, and only the crossfades are held in full between the passes.

#include "testhost/StemQuantiser.h"

#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST (StemQuantiser, IntegerStemsAddUpToTheInputExactly)
{
    // Segments with crossfades between every pair of labels, short ones included.
    auto segmentation = std::make_shared<tv::Segmentation>();
    segmentation->sampleRate = 48000.0;
    segmentation->numSamples = 40000;
    segmentation->essFadeSamples = 240.0f;
    segmentation->breathFadeSamples = 720.0f;
    const std::pair<tv::Label, int64_t> starts[] = {
        { tv::Label::VOICE, 0 }, { tv::Label::ESS, 5000 }, { tv::Label::BREATH, 9000 }, { tv::Label::VOICE, 15000 },
        { tv::Label::BREATH, 20000 }, { tv::Label::ESS, 20007 }, { tv::Label::VOICE, 26000 }, { tv::Label::ESS, 33001 },
    };
    for (size_t k = 0; k < std::size (starts); ++k)
        segmentation->segments.push_back ({ starts[k].first, starts[k].second,
                                            k + 1 < std::size (starts) ? starts[k + 1].second : segmentation->numSamples });
    const tv::GainEnvelope envelope (segmentation);

    for (const int bits : { 8, 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        // Up to 24 bits a sample is a float exactly; a 32-bit one reaches the
        // plug-in rounded to float, and its stems add up to that precision.
        const bool exact = bits <= 24;
        const int64_t length = segmentation->numSamples;
        const double scale = std::ldexp (1.0, bits - 1);
        std::vector<int64_t> input ((size_t) length);
        uint32_t state = 11;
        for (auto& x : input)
        {
            state = state * 1664525u + 1013904223u;
            x = (int64_t) std::floor ((double) (state >> 1) / 2147483648.0 * 2.0 * scale) - (int64_t) scale;   // any step
        }

        tv::testhost::StemQuantiser quantiser (bits, 1, length);
        std::vector<int64_t> written[3];
        std::vector<float> gains ((size_t) length);
        for (int k = 0; k < 3; ++k)
        {
            // Rendered as the plug-in does: the input as float times the stem's gain.
            envelope.compute ((tv::Label) k, 0, (int) length, gains.data());
            quantiser.startPass();
            written[k].resize ((size_t) length);
            for (int64_t i = 0; i < length; ++i)
            {
                const float x = (float) ((double) input[(size_t) i] / scale);
                const float rendered = x * gains[(size_t) i];
                const int64_t q = quantiser.quantise (k, 0, i, rendered, input[(size_t) i]);
                written[k][(size_t) i] = q;
                ASSERT_LE (std::abs ((double) q - (double) rendered * scale), 1.0) << "stem " << k << " at " << i;
                if (gains[(size_t) i] == 0.0f)
                {
                    ASSERT_EQ (q, 0) << "stem " << k << " at " << i;
                }
                if (gains[(size_t) i] == 1.0f && exact)
                {
                    ASSERT_EQ (q, input[(size_t) i]) << "stem " << k << " at " << i;
                }
            }
        }
        int64_t fractional = 0;
        for (int64_t i = 0; i < length; ++i)
        {
            const int64_t sum = written[0][(size_t) i] + written[1][(size_t) i] + written[2][(size_t) i];
            if (exact)
                ASSERT_EQ (sum, input[(size_t) i]) << i;
            else
                ASSERT_LE (std::abs ((double) (sum - input[(size_t) i])), std::ldexp (std::abs ((double) input[(size_t) i]), -23) + 2.0) << i;
            for (auto& w : written)
                fractional += (w[(size_t) i] != 0 && w[(size_t) i] != input[(size_t) i]) ? 1 : 0;
        }
        EXPECT_GT (fractional, 1000);

        // Between the passes a sample is held in full only inside a crossfade
        // (a gain strictly between 0 and 1), the rest as a bit: a take must not
        // cost many times its size in memory. 32-bit samples used to be held in
        // full wherever the stem was the whole input.
        int64_t crossfaded = 0;
        for (int k = 0; k < 2; ++k)
        {
            envelope.compute ((tv::Label) k, 0, (int) length, gains.data());
            for (float g : gains)
                crossfaded += (g > 0.0f && g < 1.0f) ? 1 : 0;
        }
        EXPECT_LE (quantiser.samplesHeldInFull(), (size_t) crossfaded);

        // The words as the file writer takes them round-trip.
        EXPECT_EQ (quantiser.stepsOf (quantiser.wordOf (-5)), -5);
        EXPECT_EQ (quantiser.stepsOf (quantiser.wordOf ((int64_t) scale + 7)), (int64_t) scale - 1);   // clipped
    }
}
