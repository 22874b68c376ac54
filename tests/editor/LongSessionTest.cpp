// An editor left open through many captures: what it holds of the earlier
// ones. Nothing it no longer shows may stay alive: a capture can take a large
// part of the memory (an hour of stereo at 48 kHz is 1.4 GB), and one kept
// unseen makes the next capture need room for three.

#include "editor/MainView.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::shared_ptr<const tv::CapturedAudio> makeTake (double seconds, uint32_t seed)
{
    constexpr double rate = 48000.0;
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = rate;
    const int n = (int) std::lround (seconds * rate);
    capture->audio.setSize (1, n);
    juce::Random random ((juce::int64) seed);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double cycle = std::fmod (t, 1.0);
        const float v = cycle < 0.6 ? 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t)
                                    : 0.2f * (random.nextFloat() * 2.0f - 1.0f);
        capture->audio.setSample (0, i, v);
    }
    return capture;
}

TEST (EditorThroughManyCaptures, KeepsNoCaptureOrSegmentationItNoLongerShows)
{
    tvtest::TempHome home;
    tv::Session session;
    tv::MainView view (session);

    std::vector<std::weak_ptr<const tv::CapturedAudio>> captures;
    std::vector<std::weak_ptr<const tv::Segmentation>> segmentations;
    for (uint32_t k = 0; k < 4; ++k)
    {
        session.loadCapture (makeTake (1.5, k + 1));
        captures.push_back (session.capture());
        segmentations.push_back (session.segmentation());
        view.syncFromSession();
        // A slider step re-segments the shown capture.
        session.updateSettings ([] (tv::DetectionSettings& s) { s.essSensitivity = s.essSensitivity == 0.5f ? 0.6f : 0.5f; });
        view.syncFromSession();
        tvtest::pumpMessages();

        for (uint32_t earlier = 0; earlier < k; ++earlier)
        {
            EXPECT_TRUE (captures[earlier].expired()) << "capture " << earlier << " still held after capture " << k;
            EXPECT_TRUE (segmentations[earlier].expired()) << "segmentation of capture " << earlier << " still held after capture " << k;
        }
        EXPECT_FALSE (captures[k].expired());
    }
}
} // namespace
