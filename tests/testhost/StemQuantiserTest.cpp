// Writing the stems to integer files: the three written stems add up to the
// input exactly, each stays within one step of what was rendered, and silent or
// whole-input samples are written exactly.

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

    for (const int bits : { 8, 16, 24 })
    {
        SCOPED_TRACE (bits);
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
                if (gains[(size_t) i] == 1.0f)
                {
                    ASSERT_EQ (q, input[(size_t) i]) << "stem " << k << " at " << i;
                }
            }
        }
        int64_t fractional = 0;
        for (int64_t i = 0; i < length; ++i)
        {
            ASSERT_EQ (written[0][(size_t) i] + written[1][(size_t) i] + written[2][(size_t) i], input[(size_t) i]) << i;
            for (auto& w : written)
                fractional += (w[(size_t) i] != 0 && w[(size_t) i] != input[(size_t) i]) ? 1 : 0;
        }
        EXPECT_GT (fractional, 1000);

        // The words as the file writer takes them round-trip.
        EXPECT_EQ (quantiser.stepsOf (quantiser.wordOf (-5)), -5);
        EXPECT_EQ (quantiser.stepsOf (quantiser.wordOf ((int64_t) scale + 7)), (int64_t) scale - 1);   // clipped
    }
}
