// The analysis pass driven by hand, as a host may drive it: a selection that
// starts late in the host's session, channel counts that differ between the
// announcement and the windows, windows of changing size, a pass without
// a session to capture into, and the passes of two windows overlapping.

#include "PluginTestSupport.h"

#include <algorithm>

namespace
{
using namespace tv::plugintest;

bool sameSamples (const std::vector<float>& expected, const float* actual)
{
    return std::equal (expected.begin(), expected.end(), actual);
}

// The start of a pass over `take` on processor p, and its windows from `from`
// to `to` (1000 samples each), for passes that the test interleaves.
void beginPassByHand (AAX_IHostProcessor& p, const Take& take)
{
    int64_t start = 0, end = take.length(), dstStart = 0, dstEnd = 0;
    EXPECT_EQ (p.InitOutputBounds (&start, &end, &dstStart, &dstEnd), AAX_SUCCESS);
    EXPECT_EQ (p.PreAnalyze ((int) take.channels.size(), 1), AAX_SUCCESS);
}

void feedPassByHand (AAX_IHostProcessor& p, const Take& take, int64_t from, int64_t to)
{
    std::vector<const float*> inputs (take.channels.size());
    for (int64_t pos = from; pos < to; pos += 1000)
    {
        int32_t n = (int32_t) std::min<int64_t> (1000, to - pos);
        for (size_t c = 0; c < inputs.size(); ++c)
            inputs[c] = take.channels[c].data() + pos;
        p.SetLocation (pos);
        EXPECT_EQ (p.AnalyzeAudio (inputs.data(), (int) inputs.size(), &n), AAX_SUCCESS);
    }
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

// Two AudioSuite windows of one instance whose analysis passes overlap, as a
// host that serves both windows may interleave them: the pass begun later
// captures its whole selection, and the windows and the end of the pass it
// displaced are not mixed into it. The later pass is published only by its own
// end, and the session stays capturing until then.
TEST (HostCapture, OverlappingPassesOfTwoWindowsCaptureTheLaterSelectionWhole)
{
    const auto first = makeTake (48000.0, 2, 1.0, 3);
    const auto later = makeTake (48000.0, 1, 0.7, 4);

    PluginHost host;
    auto& one = *host.instance->hostProcessor();
    auto other = host.instance->newHostProcessor();
    ASSERT_NE (other, nullptr);
    auto session = host.session();

    beginPassByHand (one, first);
    feedPassByHand (one, first, 0, first.length() / 2);
    beginPassByHand (*other, later);
    feedPassByHand (*other, later, 0, later.length() / 3);
    feedPassByHand (one, first, first.length() / 2, first.length());
    feedPassByHand (*other, later, later.length() / 3, later.length());
    EXPECT_EQ (one.PostAnalyze(), AAX_SUCCESS);
    EXPECT_TRUE (session->capturing());
    EXPECT_TRUE (session->capture() == nullptr) << "the displaced pass published a capture";

    EXPECT_EQ (other->PostAnalyze(), AAX_SUCCESS);
    EXPECT_FALSE (session->capturing());
    const auto capture = session->capture();
    ASSERT_NE (capture, nullptr);
    ASSERT_EQ (capture->audio.getNumChannels(), 1);
    ASSERT_EQ (capture->audio.getNumSamples(), (int) later.length());
    EXPECT_TRUE (sameSamples (later.channels[0], capture->audio.getReadPointer (0)));
    EXPECT_EQ (session->analysis()->numSamples, later.length());
}

// A window of the instance that goes away in the middle of its pass never ends
// it: the session stops capturing then, keeps the capture it had, and gives
// back what the unfinished pass held. A window whose pass a later one displaced
// takes nothing with it.
TEST (HostCapture, AWindowThatGoesAwayDuringItsPassLeavesTheSessionIdle)
{
    const auto kept = makeTake (48000.0, 1, 0.5, 5);
    const auto unfinished = makeTake (48000.0, 2, 1.0, 6);

    for (const bool uninitializeFirst : { true, false })
    {
        SCOPED_TRACE (uninitializeFirst ? "uninitialised first" : "destroyed at once");
        PluginHost host;
        ASSERT_EQ (host.instance->analyze (kept.ref(), 4096), AAX_SUCCESS);
        auto session = host.session();
        const auto before = session->capture();

        // The second window goes while its pass is half-way.
        auto window = host.instance->newHostProcessor();
        ASSERT_NE (window, nullptr);
        beginPassByHand (*window, unfinished);
        feedPassByHand (*window, unfinished, 0, unfinished.length() / 2);
        ASSERT_TRUE (session->capturing());
        if (uninitializeFirst)
            window->Uninitialize();
        window.reset();
        EXPECT_FALSE (session->capturing());
        EXPECT_EQ (session->capture(), before);

        // A window whose pass the first window displaced goes: the first
        // window's pass goes on and is published whole.
        auto& first = *host.instance->hostProcessor();
        auto displaced = host.instance->newHostProcessor();
        beginPassByHand (*displaced, kept);
        feedPassByHand (*displaced, kept, 0, 1000);
        beginPassByHand (first, unfinished);
        feedPassByHand (first, unfinished, 0, unfinished.length() / 2);
        if (uninitializeFirst)
            displaced->Uninitialize();
        displaced.reset();
        EXPECT_TRUE (session->capturing());
        feedPassByHand (first, unfinished, unfinished.length() / 2, unfinished.length());
        EXPECT_EQ (first.PostAnalyze(), AAX_SUCCESS);
        ASSERT_NE (session->capture(), before);
        EXPECT_EQ (session->capture()->audio.getNumSamples(), (int) unfinished.length());
        EXPECT_TRUE (sameSamples (unfinished.channels[1], session->capture()->audio.getReadPointer (1)));
    }
}
