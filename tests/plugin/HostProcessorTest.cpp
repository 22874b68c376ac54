// The host processor: capture in the analysis pass, stems in the render pass,
// bypass, channel mapping, preview positions and the analyse requester.

#include "PluginTestSupport.h"

#include <algorithm>

namespace
{
using namespace tv::plugintest;

// A captured take with taught ranges, so that every stem has regions and
// crossfades whatever the detector finds.
struct CapturedHost
{
    // Builds the take first (in the initialiser) and then runs one analysis pass with a
    // 4096-sample window. The session has a segmentation only after that pass, so teach() must
    // come after it. The taught ranges go up to sample 61001, so the take must be long enough to
    // hold them.
    explicit CapturedHost (int numChannels = 2) : take (makeTake (48000.0, numChannels, 3.0))
    {
        EXPECT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);
        session = host.session();
        EXPECT_NE (session->segmentation(), nullptr);
        // Taught range 20000..26000 is wider than the 21000..25000 window that
        // ThreeStemsSumToTheInput checks. This leaves 1000 samples at each edge where a crossfade
        // may fall.
        EXPECT_TRUE (session->teach (tv::Label::ESS, 20000, 26000, false));
        EXPECT_TRUE (session->teach (tv::Label::BREATH, 50000, 60000, false));
        // This second ESS range starts exactly where the BREATH range 50000..60000 ends, so two
        // labels meet at one sample.
        EXPECT_TRUE (session->teach (tv::Label::ESS, 60000, 61001, false));
    }

    PluginHost host;
    Take take;
    // Kept as a shared pointer so tests can query and teach the session directly, not only through
    // the host.
    std::shared_ptr<tv::Session> session;
};

// Compares every output channel c, sample for sample, with input channel channelOf(c). Every
// caller here passes same, so each output must equal the input of the same index.
void expectCopies (const Rendered& out, const Take& take, int channelOf (int))
{
    for (size_t c = 0; c < out.channels.size(); ++c)
        EXPECT_EQ (out.channels[c], take.channels[(size_t) channelOf ((int) c)]) << "output " << c;
}

// Identity mapping for expectCopies: output c is expected to copy input c.
int same (int c)   { return c; }
} // namespace

TEST (HostProcessor, RenderBeforeAnyCaptureCopiesTheInput)
{
    // No analyze() is run, so the session has no capture. Each of the three stems must then come
    // out as an unchanged copy of the input.
    PluginHost host;
    const auto take = makeTake (48000.0, 2, 0.5);
    for (int stem = 0; stem < 3; ++stem)
        expectCopies (renderStem (*host.instance, take, stem, 2), take, same);
}

TEST (HostProcessor, AnalysisPassCapturesTheSelection)
{
    EffectInstance::Options options;
    options.sampleRate = 44100.0f;
    PluginHost host (options);
    const auto take = makeTake (44100.0, 2, 1.5);
    // A 1000-sample window is smaller than the take, so the capture must gather the selection over
    // several calls and still match it sample for sample.
    ASSERT_EQ (host.instance->analyze (take.ref(), 1000), AAX_SUCCESS);

    auto session = host.session();
    const auto capture = session->capture();
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (capture->sampleRate, 44100.0);
    ASSERT_EQ (capture->audio.getNumChannels(), 2);
    ASSERT_EQ (capture->audio.getNumSamples(), (int) take.length());
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (std::equal (take.channels[(size_t) c].begin(), take.channels[(size_t) c].end(), capture->audio.getReadPointer (c)));
    // Once the pass has returned, the session no longer reports itself as capturing.
    EXPECT_FALSE (session->capturing());

    // Without the host's controller the capture is taken at 48 kHz.
    EffectInstance::Options noController;
    noController.offerController = false;
    PluginHost other (noController);
    ASSERT_EQ (other.instance->analyze (take.ref(), 1000), AAX_SUCCESS);
    EXPECT_EQ (other.session()->capture()->sampleRate, 48000.0);

    // A window without its size is refused.
    EXPECT_EQ (host.instance->hostProcessor()->AnalyzeAudio (nullptr, 2, nullptr), AAX_ERROR_NULL_OBJECT);
}

TEST (HostProcessor, ThreeStemsSumToTheInput)
{
    CapturedHost captured;
    const auto segmentation = captured.session->segmentation();
    EXPECT_GE (segmentation->count (tv::Label::ESS), 2);
    EXPECT_GE (segmentation->count (tv::Label::BREATH), 1);

    // Each stem uses a different render window (1000, 3333, 4096). The sum check therefore also
    // shows that where window boundaries fall does not change the split.
    Rendered stems[3] = { renderStem (*captured.host.instance, captured.take, 0, 2, 1000),
                          renderStem (*captured.host.instance, captured.take, 1, 2, 3333),
                          renderStem (*captured.host.instance, captured.take, 2, 2, 4096) };

    // largest holds the worst absolute error between the stem sum and the input. fractional counts
    // samples where the ESS stem is neither silent nor the whole input.
    float largest = 0.0f;
    int64_t fractional = 0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < (size_t) captured.take.length(); ++i)
        {
            const float x = captured.take.channels[c][i];
            const float sum = stems[0].channels[c][i] + stems[1].channels[c][i] + stems[2].channels[c][i];
            largest = std::max (largest, std::abs (sum - x));
            // Silent input samples are skipped, because any stem of them is zero. That avoids
            // counting them as fractional.
            if (x != 0.0f && stems[1].channels[c][i] != 0.0f && stems[1].channels[c][i] != x)
                ++fractional;   // inside an ESS crossfade
        }
    // A tolerance of 1e-6 allows for float rounding when three partial stems are added back.
    EXPECT_LE (largest, 1.0e-6f);
    // At least one fractional sample proves a crossfade was rendered, not just hard cuts.
    EXPECT_GT (fractional, 0);

    // Inside the taught ESS range the ESS stem is the input and the others silent.
    for (size_t i = 21000; i < 25000; ++i)
    {
        // Exact equality is required: away from the crossfades the ESS stem passes the input
        // through untouched.
        ASSERT_EQ (stems[1].channels[0][i], captured.take.channels[0][i]) << i;
        ASSERT_EQ (stems[0].channels[0][i], 0.0f) << i;
        ASSERT_EQ (stems[2].channels[0][i], 0.0f) << i;
    }
}

TEST (HostProcessor, BypassCopiesTheInputWhateverTheStem)
{
    CapturedHost captured;
    // A normalised 1.0 turns the bypass on, which ParametersTest shows as "on". After that every
    // stem must equal the input even though a capture exists.
    captured.host.instance->setParameter ("MasterBypassID", 1.0);
    for (int stem = 0; stem < 3; ++stem)
        expectCopies (renderStem (*captured.host.instance, captured.take, stem, 2), captured.take, same);
}

TEST (HostProcessor, ChannelMapping)
{
    // One input, two outputs: both outputs take the single input.
    CapturedHost mono (1);
    const auto reference = renderStem (*mono.host.instance, mono.take, 1, 1);
    // With one input and two outputs, both outputs must equal the single-output render of stem 1.
    const auto both = renderStem (*mono.host.instance, mono.take, 1, 2);
    EXPECT_EQ (both.channels[0], reference.channels[0]);
    EXPECT_EQ (both.channels[1], reference.channels[0]);

    // Two inputs, one output: only the first input is used.
    CapturedHost stereo (2);
    const auto two = renderStem (*stereo.host.instance, stereo.take, 1, 2);
    const auto one = renderStem (*stereo.host.instance, stereo.take, 1, 1);
    EXPECT_EQ (one.channels[0], two.channels[0]);
    // The two stereo outputs differ, so this check shows that channel 1 really comes from input 1
    // and is not a copy of input 0.
    EXPECT_NE (two.channels[0], two.channels[1]);

    // A missing output channel is skipped; no input at all is refused.
    Rendered out (2, stereo.take.length());
    // Output 0 is given no buffer, so the render must skip it and still fill output 1.
    float* outputs[2] = { nullptr, out.pointers[1] };
    ASSERT_EQ (stereo.host.instance->render (stereo.take.ref(), outputs, 2, 4096), AAX_SUCCESS);
    EXPECT_EQ (out.channels[1], two.channels[1]);
    // The skipped channel keeps the -9.0f it held before the render, which shows nothing was
    // written to it.
    EXPECT_EQ (out.channels[0][0], -9.0f);
    int32_t window = 16;
    // Zero input channels with a valid window is refused, and so is a null window pointer.
    EXPECT_EQ (stereo.host.instance->hostProcessor()->RenderAudio (nullptr, 0, out.pointers.data(), 2, &window), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (stereo.host.instance->hostProcessor()->RenderAudio (nullptr, 2, out.pointers.data(), 2, nullptr), AAX_ERROR_NULL_OBJECT);
    window = 0;
    // A zero-length window succeeds even with null inputs, because no samples need to be read.
    EXPECT_EQ (stereo.host.instance->hostProcessor()->RenderAudio (nullptr, 2, out.pointers.data(), 2, &window), AAX_SUCCESS);
}

TEST (HostProcessor, PreviewPublishesThePositionOfEachRenderedWindow)
{
    CapturedHost captured;
    auto& instance = *captured.host.instance;
    auto* processor = instance.hostProcessor();
    const auto& take = captured.take;

    tv::testhost::Selection selection;
    selection.numChannels = 2;
    selection.length = take.length();
    // Copies n samples from sample start of each take channel into the render's destination
    // buffers.
    selection.read = [&take] (int64_t start, int n, float* const* dest) {
        for (int c = 0; c < 2; ++c)
            std::copy_n (take.channels[(size_t) c].data() + start, n, dest[c]);
    };

    for (const bool previewed : { true, false })
    {
        SCOPED_TRACE (previewed ? "preview" : "render");
        // The flag set here decides whether PreRender and render publish positions at all.
        instance.notifyPreview (previewed ? 1 : 0);

        processor->PreRender (2, 2, 4096);
        // When previewing, PreRender resets the position to 0; otherwise it stays -1. PostRender
        // returns it to -1 either way.
        EXPECT_EQ (captured.session->previewPosition(), previewed ? 0 : -1);
        processor->PostRender();
        EXPECT_EQ (captured.session->previewPosition(), -1);

        std::vector<int64_t> positions, expected;
        // The callback reads the position while each 5000-sample window is being delivered. In
        // preview the position is the end of that window (start + n), so the first window gives
        // 5000, the next 10000, and so on.
        ASSERT_EQ (instance.render (selection, 2, 5000,
                                    [&] (int64_t start, int n, const float* const*) {
                                        positions.push_back (captured.session->previewPosition());
                                        expected.push_back (previewed ? start + n : -1);
                                    }),
                   AAX_SUCCESS);
        EXPECT_EQ (positions, expected);
        EXPECT_EQ (captured.session->previewPosition(), -1);
    }
    // Clears the preview flag again so the instance leaves this test with preview off.
    instance.notifyPreview (0);
}

TEST (HostProcessor, CaptureRequestGoesToTheHostThroughTheLatestProcessor)
{
    PluginHost host;
    auto session = host.session();
    auto& instance = *host.instance;
    const auto take = makeTake (48000.0, 2, 1.0);

    // Without a request the host runs no pass.
    ASSERT_EQ (instance.runRequestedAnalysis (take.ref(), 4096), AAX_SUCCESS);
    EXPECT_EQ (session->capture(), nullptr);

    // CAPTURE asks the host, which runs the analysis pass once the request has returned.
    EXPECT_TRUE (session->requestAnalysis());
    EXPECT_EQ (instance.pendingAnalysisRequests(), 1);
    EXPECT_EQ (session->capture(), nullptr);
    ASSERT_EQ (instance.runRequestedAnalysis (take.ref(), 4096), AAX_SUCCESS);
    EXPECT_EQ (instance.pendingAnalysisRequests(), 0);
    EXPECT_NE (session->capture(), nullptr);

    // A second processor replaces the registration; withdrawing the first leaves it.
    auto second = instance.newHostProcessor();
    ASSERT_NE (second, nullptr);
    // Destroying the first processor leaves the second's registration in place, so requests still
    // succeed. They fail only after the second is uninitialised.
    instance.destroy (Component::hostProcessor);
    EXPECT_TRUE (session->requestAnalysis());
    second->Uninitialize();
    EXPECT_FALSE (session->requestAnalysis());
    second.reset();

    // The other way round: the newer one withdraws its own, and the replaced one has none left.
    ASSERT_EQ (instance.create (Component::hostProcessor), AAX_SUCCESS);
    auto third = instance.newHostProcessor();
    // The recreated processor was replaced by the third, so once the third withdraws, no
    // registration is left.
    third.reset();   // destroyed without Uninitialize: the destructor withdraws
    EXPECT_FALSE (session->requestAnalysis());
}

TEST (HostProcessor, CaptureRequestWhenTheHostCannotAnalyse)
{
    for (const bool offerDelegate : { true, false })
    {
        EffectInstance::Options options;
        options.offerHostProcessorDelegate = offerDelegate;
        options.hostCanForceAnalysis = false;
        PluginHost host (options);
        // When the host cannot force analysis, the request is accepted but queues nothing, with or
        // without the delegate.
        EXPECT_TRUE (host.session()->requestAnalysis());   // registered, but nothing happens
        EXPECT_EQ (host.instance->pendingAnalysisRequests(), 0);
    }
}

TEST (HostProcessor, WithoutTheEffectParametersNothingIsCapturedAndRenderCopies)
{
    PluginHost host;
    const auto take = makeTake (48000.0, 2, 0.5);
    host.instance->destroy (Component::effectParameters);
    // With the effect parameters gone the analysis pass is refused. Rendering then falls back to
    // copying the input.
    EXPECT_EQ (host.instance->analyze (take.ref(), 4096), AAX_ERROR_NULL_OBJECT);
    Rendered out (2, take.length());
    ASSERT_EQ (host.instance->render (take.ref(), out.pointers.data(), 2, 4096), AAX_SUCCESS);
    expectCopies (out, take, same);
}
