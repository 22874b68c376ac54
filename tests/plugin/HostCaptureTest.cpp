// The analysis pass driven by hand, as a host may drive it: a selection that
// starts late in the host's session, channel counts that differ between the
// announcement and the windows, windows of changing size, and a pass without
// a session to capture into.

#include "PluginTestSupport.h"

#include <algorithm>

namespace
{
using namespace tv::plugintest;

// One analysis pass over `take`: the selection lies at `srcStart` on the
// host's timeline, PreAnalyze announces `announcedInputs` (and one output),
// and each window hands the first `windowChannels` channels of the take, the
// windows taking the sizes of `windows` in turn.
AAX_Result analyseByHand (AAX_IHostProcessor& p, const Take& take, int64_t srcStart, int announcedInputs,
                          int windowChannels, const std::vector<int>& windows)
{
    int64_t start = srcStart, end = srcStart + take.length(), dstStart = 0, dstEnd = 0;
    EXPECT_EQ (p.InitOutputBounds (&start, &end, &dstStart, &dstEnd), AAX_SUCCESS);
    AAX_Result result = p.PreAnalyze (announcedInputs, 1);
    std::vector<const float*> inputs ((size_t) windowChannels);
    for (int64_t pos = 0, w = 0; result == AAX_SUCCESS && pos < take.length(); pos += windows[(size_t) w++ % windows.size()])
    {
        int32_t n = (int32_t) std::min<int64_t> (windows[(size_t) w % windows.size()], take.length() - pos);
        for (size_t c = 0; c < inputs.size(); ++c)
            inputs[c] = take.channels[c].data() + pos;
        p.SetLocation (srcStart + pos);
        result = p.AnalyzeAudio (inputs.data(), windowChannels, &n);
    }
    const AAX_Result post = p.PostAnalyze();
    return result != AAX_SUCCESS ? result : post;
}

bool sameSamples (const std::vector<float>& expected, const float* actual)
{
    return std::equal (expected.begin(), expected.end(), actual);
}
} // namespace

// What reaches the session is the whole selection, in order, one buffer
// channel per announced input: a window with fewer channels repeats its last
// one, a window with more keeps only those announced. Where the selection
// lies on the host's timeline does not matter, even past the capture's hour.
TEST (HostCapture, TheSessionGetsTheWholeSelectionPerAnnouncedChannel)
{
    struct Case
    {
        const char* what;
        int64_t srcStart;
        int announcedInputs, windowChannels;
        std::vector<int> windows;
        std::vector<int> sourceOf;   // take channel expected in each capture channel
    };
    const int64_t threeHours = 3 * 3600 * 48000;
    const Case cases[] = {
        { "stereo at the session's start", 0, 2, 2, { 4096 }, { 0, 1 } },
        { "stereo three hours into the session", threeHours, 2, 2, { 1000, 1, 7919 }, { 0, 1 } },
        { "mono windows into a stereo announcement", 0, 2, 1, { 512 }, { 0, 0 } },
        { "stereo windows into a mono announcement", 0, 1, 2, { 333, 2048 }, { 0 } },
    };

    const auto take = makeTake (48000.0, 2, 1.0);
    for (const auto& c : cases)
    {
        PluginHost host;
        ASSERT_EQ (analyseByHand (*host.instance->hostProcessor(), take, c.srcStart, c.announcedInputs, c.windowChannels, c.windows),
                   AAX_SUCCESS) << c.what;

        auto session = host.session();
        EXPECT_TRUE (session->takeLastError().isEmpty()) << c.what;
        const auto capture = session->capture();
        ASSERT_NE (capture, nullptr) << c.what;
        ASSERT_EQ (capture->audio.getNumChannels(), (int) c.sourceOf.size()) << c.what;
        ASSERT_EQ (capture->audio.getNumSamples(), (int) take.length()) << c.what;
        for (int ch = 0; ch < capture->audio.getNumChannels(); ++ch)
            EXPECT_TRUE (sameSamples (take.channels[(size_t) c.sourceOf[(size_t) ch]], capture->audio.getReadPointer (ch)))
                << c.what << ", channel " << ch;
        EXPECT_NE (session->segmentation(), nullptr) << c.what;
    }
}

// Without a session nothing can be captured, and the host is told so at every
// step that needs one instead of being told that the window was taken.
TEST (HostCapture, WithoutASessionEveryAnalysisStepThatNeedsOneFails)
{
    PluginHost host;
    host.instance->destroy (Component::effectParameters);
    auto& p = *host.instance->hostProcessor();
    const auto take = makeTake (48000.0, 1, 0.1);
    const float* inputs[] = { take.channels[0].data() };
    int32_t n = (int32_t) take.length();

    EXPECT_EQ (p.PreAnalyze (1, 1), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (p.AnalyzeAudio (inputs, 1, &n), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (n, (int32_t) take.length()) << "the window size is read, never changed";
    EXPECT_EQ (p.PostAnalyze(), AAX_SUCCESS);
}
