// Thread stress of the session, built with ThreadSanitizer: host threads storm
// settings and restored examples, the message thread teaches, learns and resets,
// a host analysis pass publishes a new capture, and a render thread reads the
// segmentation and computes stem gains. Afterwards the installed segmentation
// must be exactly a fresh segmentation of the final settings and calibration.

#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"
#include "engine/Session.h"
#include "tests/engine/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using tv::Label;

namespace
{
constexpr double kRate = 16000.0;

tv::Calibration randomExamples (std::mt19937& rng)
{
    tv::Calibration cal;
    const int n = (int) (rng() % 4);
    for (int i = 0; i < n; ++i)
    {
        tv::Example e;
        e.label = static_cast<Label> (rng() % 3);
        e.stats.frameCount = 2 + (int) (rng() % 50);
        for (float& v : e.stats.embedding)
            v = (float) ((int) (rng() % 200) - 100) * 0.01f;
        cal.examples.push_back (e);
    }
    return cal;
}
} // namespace

TEST (SessionStress, EditsCapturesAndRenderingAtOnce)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    tv::Session session;
    tv::testing::ChangeCounter changes (session);

    const auto first = tv::testing::makeTake (kRate, 2.0, 1, 1);
    const auto second = tv::testing::makeTake (kRate, 2.5, 2, 2);
    tv::testing::capturePass (session, first, kRate);
    ASSERT_NE (session.segmentation(), nullptr);

    constexpr int hostEdits = 60;
    std::atomic<int> hostProgress { 0 };
    std::atomic<bool> rendering { true };
    std::atomic<int> badGains { 0 };

    const auto stormSettings = [&] (unsigned seed)
    {
        std::mt19937 rng (seed);
        const float sens[] = { 0.2f, 0.5f, 0.8f };
        const float pads[] = { -10.0f, 0.0f, 5.0f, 20.0f };
        for (int i = 0; i < hostEdits; ++i)
        {
            const float es = sens[rng() % 3], bs = sens[rng() % 3], ep = pads[rng() % 4], bp = pads[rng() % 4];
            session.updateSettings ([=] (tv::DetectionSettings& s)
            {
                s.essSensitivity = es;
                s.breathSensitivity = bs;
                s.essPadMs = ep;
                s.breathPadMs = bp;
            });
            if (rng() % 3 == 0)
                session.setCalibrationExamples (randomExamples (rng));
            if (rng() % 8 == 0)
                session.setOutputMode (static_cast<Label> (rng() % 3));
            ++hostProgress;
        }
    };

    std::thread hostA (stormSettings, 11u);
    std::thread hostB (stormSettings, 22u);

    // The host's analysis pass, once the storm is under way.
    std::thread analysisPass ([&]
    {
        while (hostProgress.load() < hostEdits / 2)
            std::this_thread::yield();
        tv::testing::capturePass (session, second, kRate, 700);
    });

    std::thread render ([&]
    {
        std::vector<float> gains[3];
        for (auto& g : gains)
            g.resize (512);

        while (rendering.load())
        {
            const tv::GainEnvelope envelope (session.segmentation());
            const auto stem = static_cast<Label> (session.outputMode());
            for (int64_t start = 0; start < 40000; start += 4096)
            {
                for (int k = 0; k < 3; ++k)
                    envelope.compute (static_cast<Label> (k), start, 512, gains[k].data());
                for (int i = 0; i < 512; ++i)
                    if (std::abs (gains[0][(size_t) i] + gains[1][(size_t) i] + gains[2][(size_t) i] - 1.0f) > 1.0e-5f)
                        ++badGains;
                envelope.compute (stem, start, 512, gains[0].data());
            }
        }
    });

    // The message thread: teaching, learning, moving, resetting, and delivering
    // the change messages as they come; and, as the editor does, reading the
    // settings to show them while the hosts write them.
    std::mt19937 rng (33);
    int tornSettings = 0;
    while (hostProgress.load() < 2 * hostEdits)
    {
        const auto shown = session.settings();
        if (shown.essPadMs != -10.0f && shown.essPadMs != 0.0f && shown.essPadMs != 5.0f && shown.essPadMs != 20.0f)
            ++tornSettings;

        const int64_t start = (int64_t) (rng() % 28000);
        switch (rng() % 6)
        {
            case 0:
            case 1: session.teach (static_cast<Label> (rng() % 3), start, start + 500 + (int64_t) (rng() % 4000), rng() % 2 == 0); break;
            case 2: session.setPinRange ((int) (rng() % 4), start, start + 2000); break;
            case 3: session.learnFromPins(); break;
            case 4: session.acceptDetections(); break;
            default: if (rng() % 3 == 0) session.clearCalibration(); break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    hostA.join();
    hostB.join();
    analysisPass.join();
    rendering = false;
    render.join();
    changes.deliver();

    EXPECT_EQ (badGains.load(), 0);
    EXPECT_EQ (tornSettings, 0);
    EXPECT_GT (changes.count, 0);

    // The analysis pass published the new capture.
    const auto capture = session.capture();
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (capture->audio.getNumSamples(), second.getNumSamples());

    const auto analysis = session.analysis();
    const auto seg = session.segmentation();
    const auto calibration = session.calibration();
    const auto fresh = tv::segmentAnalysis (*analysis, session.settings(), &calibration);
    EXPECT_EQ (seg->numSamples, fresh->numSamples);
    ASSERT_EQ (seg->segments.size(), fresh->segments.size());
    for (size_t i = 0; i < seg->segments.size(); ++i)
    {
        EXPECT_EQ (seg->segments[i].label, fresh->segments[i].label) << i;
        EXPECT_EQ (seg->segments[i].start, fresh->segments[i].start) << i;
        EXPECT_EQ (seg->segments[i].end, fresh->segments[i].end) << i;
    }
}
