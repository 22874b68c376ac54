#pragma once

// A long vocal-like take for the editor benchmarks: a minute of the synthetic
// voice looped to the length; the second channel is a quieter copy.

#include "engine/Session.h"
#include "tools/synth/VocalSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace bench
{
// Whether a stereo take of this length fits a capture: the benches refuse a
// longer one (its sample count may not even fit an int).
inline bool fitsACapture (double rate, double minutes)
{
    return std::llround (minutes * 60.0 * rate) <= tv::captureLimit (rate, 2);
}

// A take no longer than fitsACapture allows.
inline std::shared_ptr<const tv::CapturedAudio> makeLoopedTake (double rate, double minutes)
{
    const auto length = (int) std::llround (minutes * 60.0 * rate);
    const int loopLength = std::min (length, (int) (rate * 60.0));
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = rate;
    capture->audio.setSize (2, length);
    tv::synth::VocalTake::Options options;
    options.sampleRate = rate;
    tv::synth::VocalTake take (options);
    float* left = capture->audio.getWritePointer (0);
    take.render (left, loopLength);
    for (int at = loopLength; at < length; at += loopLength)
        std::memcpy (left + at, left, sizeof (float) * (size_t) std::min (loopLength, length - at));
    capture->audio.copyFrom (1, 0, capture->audio, 0, 0, length);
    capture->audio.applyGain (1, 0, length, 0.8f);
    return capture;
}
} // namespace bench
