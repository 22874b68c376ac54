// The editor open in the host's window while the host works on its own
// threads: one host thread runs the analysis passes that CAPTURE asks for
// between render and preview passes, the automation thread answers the
// editor's parameter writes and writes automation of its own, another thread
// saves and restores chunks. On the message thread the user moves sliders,
// switches the output, teaches, learns, resets, presses CAPTURE and closes and
// reopens the window. Seeded; built under ThreadSanitizer with the plug-in's,
// the editor's and the host's code instrumented.

#include "ConcurrentDriveSupport.h"
#include "WindowTestSupport.h"

#include <random>

using namespace tv::plugintest;
using tvtest::pumpMessages;

TEST (EditorThreads, EditorFollowsTheSessionWhileHostThreadsRenderCaptureAndAutomate)
{
    tvtest::TempHome home;
    tv::testhost::X11Connection x;
    ASSERT_TRUE (x.isOpen());

   #if defined(__SANITIZE_THREAD__)
    const uint32_t seeds[] = { 5u };   // about ten times slower: one seed keeps it to seconds
   #else
    const uint32_t seeds[] = { 5u, 6u };
   #endif
    for (const uint32_t seed : seeds)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto take = makeTake (48000.0, 2, 0.6, seed);
        tvtest::ScopedEnv answer ("TALVEX_PTSL_SELECTION", selectionAnswer (take.length()));

        EffectInstance::Options options;
        options.echo = tv::testhost::EchoMode::otherThread;
        PluginHost host (options);
        auto session = host.session();
        HostView view (x);
        ASSERT_NE (openEditor (*host.instance, view), nullptr);
        ASSERT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);
        pumpMessages();

        std::vector<tv::testhost::SavedChunk> saved;
        ASSERT_EQ (host.instance->saveChunks (saved), AAX_SUCCESS);

        StartLine start (4);
        std::atomic<bool> stop { false };
        std::atomic<int> checkedPasses { 0 }, wrongPasses { 0 }, failedCalls { 0 }, captures { 0 };

        // The host's AudioSuite thread: one pass at a time.
        std::thread passes ([&] {
            std::mt19937 rng (seed);
            start.arriveAndWait();
            while (! stop.load())
            {
                if (host.instance->pendingAnalysisRequests() > 0)
                {
                    if (host.instance->runRequestedAnalysis (take.ref(), 512 + (int) (rng() % 8000)) != AAX_SUCCESS)
                        ++failedCalls;
                    ++captures;
                    continue;
                }

                const bool bypass = rng() % 6 == 0;
                host.instance->setParameter (TV_ParameterID::bypass, bypass ? 1.0 : 0.0);
                // The stem is read after its change count and the count again
                // after the pass: an editor click whose echo has not arrived
                // yet can be undone by an update of another parameter and then
                // redone by the echo (ESS, VOICE, ESS), and a pass in between
                // renders VOICE although the stem reads ESS before and after.
                const auto segBefore = session->segmentation();
                const auto outputChangesBefore = session->outputChanges();
                const auto stemBefore = session->outputMode();
                Rendered out (2, take.length());
                const int window = 64 + (int) (rng() % 6000);
                const AAX_Result result = rng() % 3 == 0 ? host.instance->preview (take.ref(), out.pointers.data(), 2, window)
                                                         : host.instance->render (take.ref(), out.pointers.data(), 2, window);
                if (result != AAX_SUCCESS)
                    ++failedCalls;
                if (segBefore == session->segmentation() && outputChangesBefore == session->outputChanges())
                {
                    ++checkedPasses;
                    if (! renderedAsExpected (take, out, segBefore, (tv::Label) stemBefore, bypass))
                        ++wrongPasses;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (1));   // the host's pause between passes
            }
        });

        std::thread automation ([&] {
            std::mt19937 rng (seed * 7);
            start.arriveAndWait();
            while (! stop.load())
            {
                if (host.instance->setParameter (detectionParameters[rng() % 4], (double) (rng() % 101) / 100.0) != AAX_SUCCESS)
                    ++failedCalls;
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
            }
        });

        std::thread chunks ([&] {
            std::mt19937 rng (seed * 13);
            start.arriveAndWait();
            while (! stop.load())
            {
                saveCompareAndRestoreExamples (*host.instance, saved, rng, failedCalls);
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
            }
        });

        // The user, on the message thread.
        std::mt19937 rng (seed * 31);
        start.arriveAndWait();
        for (int step = 0; step < 80; ++step)
        {
            auto* editor = editorOf (*host.instance);
            if (editor == nullptr)
            {
                ASSERT_NE (openEditor (*host.instance, view), nullptr);
                continue;
            }

            const int64_t from = (int64_t) (rng() % 40000);
            juce::Slider* sliders[] = { &editor->essSensSlider, &editor->breathSensSlider, &editor->essExtendSlider,
                                        &editor->breathExtendSlider, &editor->amountSlider };
            juce::Button* outputs[] = { &editor->voiceOutButton, &editor->essOutButton, &editor->breathOutButton };
            switch (rng() % 10)
            {
                case 0:
                case 1:
                {
                    auto* slider = sliders[rng() % 5];
                    const double t = (double) (rng() % 1001) / 1000.0;
                    slider->setValue (slider->getMinimum() + t * (slider->getMaximum() - slider->getMinimum()), juce::sendNotificationSync);
                    break;
                }
                case 2: outputs[rng() % 3]->triggerClick(); break;
                case 3:
                case 4:
                    if (editor->waveform.onTeach)
                        editor->waveform.onTeach ((tv::Label) (rng() % 3), from, from + 600 + (int64_t) (rng() % 4000));
                    break;
                case 5: editor->learnButton.triggerClick(); break;
                case 6: if (rng() % 3 == 0) editor->resetButton.triggerClick(); break;
                case 7: if (rng() % 4 == 0) editor->captureButton.triggerClick(); break;
                case 8: if (rng() % 6 == 0) host.instance->closeWindow(); break;
                default: editor->timerCallback(); break;
            }
            if (step % 30 == 10)
                editor->captureButton.triggerClick();   // at least a few captures whatever the seed
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        stop = true;
        passes.join();
        automation.join();
        chunks.join();
        host.instance->flushParameterEchoes();
        pumpMessages();

        EXPECT_EQ (failedCalls.load(), 0);
        EXPECT_GT (captures.load(), 0);
        EXPECT_EQ (wrongPasses.load(), 0) << "of " << checkedPasses.load() << " checked passes";
        expectSessionFollowsParameters (*host.instance, *session);
        expectSegmentationOfFinalInputs (*session);

        // The editor shows what the session holds.
        auto* editor = editorOf (*host.instance);
        if (editor == nullptr)
            editor = openEditor (*host.instance, view);
        ASSERT_NE (editor, nullptr);
        pumpMessages();
        EXPECT_EQ (editor->waveform.getSegmentation(), session->segmentation());
        EXPECT_EQ (editor->waveform.getPins().size(), session->calibration().pins.size());
        EXPECT_FLOAT_EQ ((float) editor->essSensSlider.getValue(), session->settings().essSensitivity * 100.0f);
        EXPECT_EQ (editor->essOutButton.getToggleState(), session->outputMode() == (int32_t) tv::Label::ESS);

        session.reset();
        host.instance.reset();
        pumpMessages();
    }
}
