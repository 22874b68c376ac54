// The render pass driven at its edges as a host may drive it: windows of one
// sample, windows that change size from call to call or are longer than the
// size announced at PreRender or than memory allows, locations outside the
// capture; and taught examples carried into a fresh instance by the saved state.

#include "PluginTestSupport.h"
#include "tests/support/AddressSpaceCap.h"

#include <algorithm>

namespace
{
using namespace tv::plugintest;

using Channels = std::vector<std::vector<float>>;

// A 3 s stereo take captured, with a taught ESS and BREATH range so that every
// stem has regions and crossfades.
struct Captured
{
    explicit Captured (int numChannels = 2) : take (makeTake (48000.0, numChannels, 3.0))
    {
        EXPECT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);
        session = host.session();
        EXPECT_TRUE (session->teach (tv::Label::ESS, 20000, 26000, false));
        EXPECT_TRUE (session->teach (tv::Label::BREATH, 50000, 60000, false));
    }

    AAX_IHostProcessor& processor()   { return *host.instance->hostProcessor(); }

    PluginHost host;
    Take take;
    std::shared_ptr<tv::Session> session;
};

// One render pass of `stem` from `in` into `out`, driven by hand: PreRender
// announces `announced`, the windows take the sizes of `windows` in turn, and the
// first one sits at capture sample `from`.
void renderInto (Captured& c, int stem, const Channels& in, Channels& out, const std::vector<int>& windows,
                 int64_t from = 0, int announced = 4096)
{
    c.host.instance->setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput ((float) stem));
    const auto length = (int64_t) in[0].size();
    const auto numOutputs = (int) out.size();
    auto& p = c.processor();
    EXPECT_EQ (p.PreRender ((int) in.size(), numOutputs, announced), AAX_SUCCESS);
    std::vector<const float*> inputs (in.size());
    std::vector<float*> outputs (out.size());
    for (int64_t pos = 0, w = 0; pos < length; pos += windows[(size_t) w++ % windows.size()])
    {
        int32_t n = (int32_t) std::min<int64_t> (windows[(size_t) w % windows.size()], length - pos);
        for (size_t ch = 0; ch < in.size(); ++ch)
            inputs[ch] = in[ch].data() + pos;
        for (size_t ch = 0; ch < out.size(); ++ch)
            outputs[ch] = out[ch].data() + pos;
        p.SetLocation (from + pos);
        EXPECT_EQ (p.RenderAudio (inputs.data(), (int) inputs.size(), outputs.data(), numOutputs, &n), AAX_SUCCESS);
    }
    EXPECT_EQ (p.PostRender(), AAX_SUCCESS);
}

Channels renderPass (Captured& c, int stem, const Channels& in, int numOutputs, const std::vector<int>& windows,
                     int64_t from = 0, int announced = 4096)
{
    Channels out ((size_t) numOutputs, std::vector<float> (in[0].size(), -9.0f));
    renderInto (c, stem, in, out, windows, from, announced);
    return out;
}

// The largest difference between the sum of the three stems and the input that
// feeds each output channel.
float largestSumError (const Channels (&stems)[3], const Channels& in)
{
    float largest = 0.0f;
    for (size_t c = 0; c < stems[0].size(); ++c)
        for (size_t i = 0; i < stems[0][c].size(); ++i)
        {
            const float sum = stems[0][c][i] + stems[1][c][i] + stems[2][c][i];
            largest = std::max (largest, std::abs (sum - in[std::min (c, in.size() - 1)][i]));
        }
    return largest;
}
} // namespace

TEST (HostRender, EveryWindowScheduleGivesTheSameStems)
{
    Captured captured;
    const auto& in = captured.take.channels;
    Channels reference[3];
    for (int stem = 0; stem < 3; ++stem)
        reference[stem] = renderPass (captured, stem, in, 2, { 4096 });
    ASSERT_LE (largestSumError (reference, in), 1.0e-6f);

    struct Case
    {
        std::vector<int> windows;
        int announced;
    };
    const Case cases[] = {
        { { 1 }, 1 },                      // one sample at a time
        { { 1, 7, 4096, 300000 }, 4096 },  // sizes changing from call to call, one past the announced size
        { { 255, 257 }, 0 },               // around the smallest buffer, nothing announced
        { { 1000000 }, -5 },               // the whole take in one window, a nonsense announcement
    };
    for (const auto& c : cases)
        for (int stem = 0; stem < 3; ++stem)
            EXPECT_EQ (renderPass (captured, stem, in, 2, c.windows, 0, c.announced), reference[stem])
                << "stem " << stem << ", first window " << c.windows[0] << ", announced " << c.announced;
}

TEST (HostRender, StemsAddUpWhereverTheWindowsLieAndHoweverManyChannels)
{
    Captured stereo;
    for (const int64_t from : { (int64_t) -100000, (int64_t) -3, (int64_t) 100000, (int64_t) 1 << 40 })
    {
        Channels stems[3];
        for (int stem = 0; stem < 3; ++stem)
            stems[stem] = renderPass (stereo, stem, stereo.take.channels, 2, { 4096 }, from);
        EXPECT_LE (largestSumError (stems, stereo.take.channels), 1.0e-6f) << "from " << from;
    }

    // A mono capture rendered into 64 outputs, and a mono render of a stereo capture.
    Captured mono (1);
    for (auto [captured, outputs] : { std::pair { &mono, 64 }, std::pair { &stereo, 1 } })
    {
        Channels stems[3];
        for (int stem = 0; stem < 3; ++stem)
            stems[stem] = renderPass (*captured, stem, captured->take.channels, outputs, { 4096 });
        EXPECT_LE (largestSumError (stems, captured->take.channels), 1.0e-6f) << outputs << " outputs";
    }
}

#if TV_CAN_LIMIT_ADDRESS_SPACE
TEST (HostRender, WindowsLongerThanMemoryAllowsStillRenderTheStem)
{
    // A PreRender that announces 2^31 - 1 samples and a window of 2^24 samples,
    // while the process may grow by only 32 MB: the gain buffer cannot be had at
    // either length, and the host must get the stem rather than an exception.
    Captured captured (1);
    const int length = 1 << 24;
    Channels in (1, std::vector<float> ((size_t) length));
    for (size_t i = 0; i < in[0].size(); ++i)
        in[0][i] = captured.take.channels[0][i % captured.take.channels[0].size()];
    const auto reference = renderPass (captured, 1, in, 1, { 4096 });

    Channels out (1, std::vector<float> ((size_t) length, -9.0f));
    {
        tvtest::AddressSpaceCap cap (32u << 20);
        renderInto (captured, 1, in, out, { length }, 0, std::numeric_limits<int32_t>::max());
    }
    EXPECT_EQ (out, reference);
}
#endif

TEST (SavedState, TheMostExamplesASessionKeepsGiveTheSameStemsInAFreshInstance)
{
    // Examples learned from many taught ranges, topped up past the session's
    // limit, saved with the host's chunk calls.
    Captured original;
    auto& session = *original.session;
    for (int64_t start = 1000; start + 2500 < original.take.length(); start += 2500)
        session.teach (start / 2500 % 2 == 0 ? tv::Label::ESS : tv::Label::BREATH, start, start + 2000, true);
    auto calibration = session.calibration();
    ASSERT_GT (calibration.examples.size(), 40u);
    for (size_t i = 0; (int) calibration.examples.size() <= tv::Session::maxSessionExamples; ++i)
        calibration.examples.push_back (calibration.examples[i]);
    session.setCalibrationExamples (calibration);
    ASSERT_EQ ((int) session.calibration().examples.size(), tv::Session::maxSessionExamples);

    std::vector<tv::testhost::SavedChunk> chunks;
    ASSERT_EQ (original.host.instance->saveChunks (chunks), AAX_SUCCESS);

    // The pins are not saved: the original captures again to drop its own.
    ASSERT_EQ (original.host.instance->analyze (original.take.ref(), 4096), AAX_SUCCESS);
    ASSERT_TRUE (session.calibration().pins.empty());

    Captured fresh;
    ASSERT_EQ (fresh.host.instance->restoreChunks (chunks), AAX_SUCCESS);
    EXPECT_TRUE (fresh.host.instance->chunksMatch (chunks));
    ASSERT_EQ (fresh.host.instance->analyze (fresh.take.ref(), 4096), AAX_SUCCESS);
    for (int stem = 0; stem < 3; ++stem)
        EXPECT_EQ (renderPass (fresh, stem, fresh.take.channels, 2, { 4096 }),
                   renderPass (original, stem, original.take.channels, 2, { 4096 })) << "stem " << stem;
}
