// Render passes at every supported rate: whatever windows the host renders in,
// each stem is the input times the gain envelope of the session's segmentation,
// sample for sample, from a region at sample 0 to one that ends with the take.

#include "PluginTestSupport.h"

#include "engine/GainEnvelope.h"

#include <algorithm>

using namespace tv::plugintest;

TEST (RenderSampleAccuracy, EveryRateAndWindowGivesTheEnvelopeTimesTheInput)
{
    for (const double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 88200.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        EffectInstance::Options options;
        options.sampleRate = (float) rate;
        PluginHost host (options);
        const auto take = makeTake (rate, 2, 2.5);
        const int64_t n = take.length();
        ASSERT_EQ (host.instance->analyze (take.ref(), 777), AAX_SUCCESS);

        // Regions touching each other at the take's start and one ending with it.
        auto session = host.session();
        ASSERT_TRUE (session->teach (tv::Label::ESS, 0, (int64_t) (rate * 0.1), false));
        ASSERT_TRUE (session->teach (tv::Label::BREATH, (int64_t) (rate * 0.1), (int64_t) (rate * 0.3), false));
        ASSERT_TRUE (session->teach (tv::Label::ESS, n - 5000, n, false));
        const auto segmentation = session->segmentation();
        ASSERT_EQ (segmentation->segments.front().label, tv::Label::ESS);
        ASSERT_EQ (segmentation->segments.back().label, tv::Label::ESS);

        const tv::GainEnvelope envelope (segmentation);
        std::vector<float> gains[3];
        for (int k = 0; k < 3; ++k)
        {
            gains[k].resize ((size_t) n);
            envelope.compute ((tv::Label) k, 0, (int) n, gains[k].data());
        }

        // One sample at a time (at the low rates), odd windows, and one window
        // longer than the take.
        for (const int window : { 1, 255, 4097, 1 << 20 })
        {
            if (window == 1 && rate > 22050.0)
                continue;
            SCOPED_TRACE (window);
            const Rendered stems[3] = { renderStem (*host.instance, take, 0, 2, window),
                                        renderStem (*host.instance, take, 1, 2, window),
                                        renderStem (*host.instance, take, 2, 2, window) };
            float largest = 0.0f;
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < (size_t) n; ++i)
                {
                    const float x = take.channels[c][i];
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ (stems[k].channels[c][i], x * gains[k][i]) << "stem " << k << ", channel " << c << ", sample " << i;
                    largest = std::max (largest, std::abs (stems[0].channels[c][i] + stems[1].channels[c][i] + stems[2].channels[c][i] - x));
                }
            EXPECT_LE (largest, 1.0e-6f);
            EXPECT_EQ (stems[1].channels[0].front(), take.channels[0].front());
            EXPECT_EQ (stems[1].channels[1].back(), take.channels[1].back());
        }
    }
}
