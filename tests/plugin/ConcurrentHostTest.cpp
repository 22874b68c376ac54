// The plug-in driven as a host drives it, with several things at the same time:
// render passes on one thread while automation writes parameters on another,
// chunks are saved and restored on a third, a second AudioSuite window captures
// anew and the message thread teaches, learns and resets. Each drive is seeded
// (the seed is in the failure's trace) and short. Built plain and under
// ThreadSanitizer (tsan.X).

#include "ConcurrentDriveSupport.h"

#include <random>

using namespace tv::plugintest;

// Render passes see one session state from start to end whatever the other
// threads do meanwhile; afterwards the session agrees with the host parameters
// and its segmentation is that of its final settings and examples.
TEST (ConcurrentHost, RenderAutomationChunksCaptureAndTeachingAtOnce)
{
    juce::ScopedJuceInitialiser_GUI juceInit;   // this thread is the message thread

    for (const uint32_t seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        PluginHost host;
        auto session = host.session();
        const auto take = makeTake (48000.0, 2, 1.0, seed);
        const auto other = makeTake (48000.0, 1, 0.8, seed + 100);
        ASSERT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);

        // A second AudioSuite window of the instance captures on its own thread.
        auto secondWindow = host.instance->newHostProcessor();
        ASSERT_NE (secondWindow, nullptr);

        std::vector<tv::testhost::SavedChunk> saved;
        ASSERT_EQ (host.instance->saveChunks (saved), AAX_SUCCESS);

        StartLine start (4);
        std::atomic<bool> stop { false };
        std::atomic<int> checkedPasses { 0 }, wrongPasses { 0 }, failedCalls { 0 };

        std::thread render ([&] {
            std::mt19937 rng (seed);
            start.arriveAndWait();
            for (int pass = 0; pass < 24; ++pass)
            {
                const int stem = (int) (rng() % 3);
                const bool bypass = rng() % 5 == 0;
                host.instance->setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput ((float) stem));
                host.instance->setParameter (TV_ParameterID::bypass, bypass ? 1.0 : 0.0);

                const auto before = session->segmentation();
                Rendered out (2, take.length());
                const int window = 64 + (int) (rng() % 6000);
                const bool previewed = rng() % 3 == 0;
                const AAX_Result result = previewed ? host.instance->preview (take.ref(), out.pointers.data(), 2, window)
                                                    : host.instance->render (take.ref(), out.pointers.data(), 2, window);
                const auto after = session->segmentation();
                if (result != AAX_SUCCESS)
                    ++failedCalls;
                // Only the same snapshot before and after tells which one the pass used.
                if (before == after)
                {
                    ++checkedPasses;
                    if (! renderedAsExpected (take, out, before, (tv::Label) stem, bypass))
                        ++wrongPasses;
                }
            }
            stop = true;
        });

        std::thread automation ([&] {
            std::mt19937 rng (seed * 7);
            start.arriveAndWait();
            while (! stop.load())
            {
                const auto id = detectionParameters[rng() % 4];
                if (host.instance->setParameter (id, (double) (rng() % 101) / 100.0) != AAX_SUCCESS)
                    ++failedCalls;
            }
        });

        std::thread chunks ([&] {
            std::mt19937 rng (seed * 13);
            start.arriveAndWait();
            while (! stop.load())
            {
                saveCompareAndRestoreExamples (*host.instance, saved, rng, failedCalls);
            }
        });

        std::thread capture ([&] {
            start.arriveAndWait();
            for (int pass = 0; pass < 2 && ! stop.load(); ++pass)
            {
                const auto& t = pass == 0 ? other : take;
                const int channels = (int) t.channels.size();
                analyseByHand (*secondWindow, t, 0, channels, channels, { 3000 });
            }
        });

        // The message thread: what the editor does with the user's gestures.
        std::mt19937 rng (seed * 31);
        while (! stop.load())
        {
            const int64_t from = (int64_t) (rng() % 40000);
            switch (rng() % 6)
            {
                case 0:
                case 1: session->teach ((tv::Label) (rng() % 3), from, from + 600 + (int64_t) (rng() % 4000), false); break;
                case 2: session->setPinRange ((int) (rng() % 3), from, from + 2000); break;
                case 3: session->learnFromPins(); break;
                case 4: session->requestAnalysis(); break;
                default: if (rng() % 4 == 0) session->clearCalibration(); break;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        render.join();
        automation.join();
        chunks.join();
        capture.join();

        EXPECT_EQ (failedCalls.load(), 0);
        EXPECT_EQ (wrongPasses.load(), 0) << "of " << checkedPasses.load() << " checked passes";

        expectSessionFollowsParameters (*host.instance, *session);
        expectSegmentationOfFinalInputs (*session);

        secondWindow->Uninitialize();
        secondWindow.reset();
        session.reset();
        host.instance.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

// Two AudioSuite windows of one instance analysing at the same time, each on a
// thread of its own: whatever the order of their calls, every capture the
// session publishes is one window's whole selection, and the last one is
// segmented from its own analysis.
TEST (ConcurrentHost, TwoWindowsAnalysingAtOnceEachPublishOnlyWholeSelections)
{
    juce::ScopedJuceInitialiser_GUI juceInit;   // this thread is the message thread

    PluginHost host;
    auto session = host.session();
    auto secondWindow = host.instance->newHostProcessor();
    ASSERT_NE (secondWindow, nullptr);
    const Take takes[] = { makeTake (48000.0, 2, 0.5, 1), makeTake (48000.0, 1, 0.3, 2) };
    AAX_IHostProcessor* processors[] = { host.instance->hostProcessor(), secondWindow.get() };

    StartLine start (3);
    std::atomic<int> running { 2 };
    std::vector<std::thread> windows;
    for (int w = 0; w < 2; ++w)
        windows.emplace_back ([&, w] {
            start.arriveAndWait();
            const int channels = (int) takes[w].channels.size();
            for (int pass = 0; pass < 6; ++pass)
                EXPECT_EQ (analyseByHand (*processors[w], takes[w], 0, channels, channels, { 700 }), AAX_SUCCESS);
            --running;
        });

    // What the editor sees meanwhile: only whole selections.
    const auto wholeSelection = [&takes] (const tv::CapturedAudio& capture) {
        for (const auto& take : takes)
            if (capture.audio.getNumSamples() == (int) take.length() && capture.audio.getNumChannels() == (int) take.channels.size()
                && std::equal (take.channels[0].begin(), take.channels[0].end(), capture.audio.getReadPointer (0)))
                return true;
        return false;
    };
    start.arriveAndWait();
    int published = 0, broken = 0;
    for (std::shared_ptr<const tv::CapturedAudio> seen; running.load() > 0;)
    {
        if (auto capture = session->capture(); capture != seen && capture != nullptr)
        {
            ++published;
            broken += wholeSelection (*capture) ? 0 : 1;
            seen = capture;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    for (auto& t : windows)
        t.join();

    EXPECT_EQ (broken, 0) << "of " << published << " captures seen";
    EXPECT_FALSE (session->capturing());
    ASSERT_NE (session->capture(), nullptr);
    EXPECT_TRUE (wholeSelection (*session->capture()));
    EXPECT_EQ (session->analysis()->numSamples, (int64_t) session->capture()->audio.getNumSamples());
    expectSegmentationOfFinalInputs (*session);
}
