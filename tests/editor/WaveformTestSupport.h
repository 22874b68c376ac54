#pragma once

// Takes, segmentations and a recording view fixture for the waveform view's tests.

#include "editor/WaveformView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace tvtest
{

// A take of numSamples samples at 48 kHz, silent unless a sample function is given.
inline std::shared_ptr<const tv::CapturedAudio> makeCapture (int numSamples, int channels = 1,
                                                            std::function<float (int ch, int i)> sample = {})
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = 48000.0;
    capture->audio.setSize (channels, numSamples);
    capture->audio.clear();
    if (sample)
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                capture->audio.setSample (ch, i, sample (ch, i));
    return capture;
}

// A take of tone phrases with hiss bursts between them, so that the detector
// finds regions of both kinds; every channel the same.
inline std::shared_ptr<const tv::CapturedAudio> makeSungTake (double seconds, double rate = 48000.0, int channels = 1)
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = rate;
    const int n = (int) std::lround (seconds * rate);
    capture->audio.setSize (channels, n);
    juce::Random random (11);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double cycle = std::fmod (t, 1.0);
        float v = 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        if (cycle < 0.55)
            v = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t);
        else if (cycle < 0.68)
            v = 0.25f * (random.nextFloat() * 2.0f - 1.0f);
        for (int ch = 0; ch < channels; ++ch)
            capture->audio.setSample (ch, i, v);
    }
    return capture;
}

// The given ESS and BREATH regions with VOICE filling the gaps between them.
inline std::shared_ptr<const tv::Segmentation> makeSegmentation (int64_t n, std::vector<tv::Segment> regions)
{
    auto seg = std::make_shared<tv::Segmentation>();
    seg->numSamples = n;
    int64_t at = 0;
    for (const auto& r : regions)
    {
        if (r.start > at)
            seg->segments.push_back ({ tv::Label::VOICE, at, r.start });
        seg->segments.push_back (r);
        at = r.end;
    }
    if (at < n)
        seg->segments.push_back ({ tv::Label::VOICE, at, n });
    return seg;
}

// The view with the teach menu replaced by a counter (a real menu needs a display).
class CountingMenuView : public tv::WaveformView
{
public:
    int menusShown = 0;

protected:
    void showTeachMenu() override { ++menusShown; }
};

struct Taught
{
    tv::Label label;
    int64_t start, end;
    bool operator== (const Taught& o) const { return label == o.label && start == o.start && end == o.end; }
};

struct PinMove
{
    int index;
    int64_t start, end;
    bool operator== (const PinMove& o) const { return index == o.index && start == o.start && end == o.end; }
};

// A view 1002 wide (inner width W = 1000) and 244 high, wave area (1, 21, 1000,
// 200), whose seeks, teachings and pin moves are recorded.
class WaveformFixture : public ::testing::Test
{
protected:
    CountingMenuView view;
    std::vector<int64_t> seeks;
    std::vector<Taught> taught;
    std::vector<PinMove> pinMoves;

    void SetUp() override
    {
        view.setBounds (0, 0, 1002, 244);
        view.onSeek = [this] (int64_t s) { seeks.push_back (s); };
        view.onTeach = [this] (tv::Label l, int64_t s, int64_t e) { taught.push_back ({ l, s, e }); };
        view.onPinRangeChanged = [this] (int i, int64_t s, int64_t e) { pinMoves.push_back ({ i, s, e }); };
    }
};

} // namespace tvtest
