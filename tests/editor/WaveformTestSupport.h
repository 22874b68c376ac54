#pragma once

// Takes and segmentations made up for the waveform view's tests.

#include "editor/WaveformView.h"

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

} // namespace tvtest
