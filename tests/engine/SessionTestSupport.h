#pragma once

// Helpers for the session tests: a synthetic vocal-like take, a capture pass
// driven like the host drives it, and a counter of change messages delivered
// through JUCE's message loop.

#include "engine/Session.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace tv::testing
{

// A take of voiced vowels (harmonics of a gliding pitch), hissing ess bursts and
// soft breath noise, separated by near-silence. Deterministic for a given seed.
inline juce::AudioBuffer<float> makeTake (double sampleRate, double seconds, int channels = 1, unsigned seed = 1)
{
    const int n = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (std::max (channels, 1), n);
    buffer.clear();

    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    float hpState = 0.0f, lpState = 0.0f, phase = 0.0f;
    const double cycle = 1.6;   // seconds: vowel, ess, vowel, breath, pause

    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double u = std::fmod (t, cycle);
        const float w = noise (rng);
        float x = 0.0f;

        if (u < 0.45 || (u >= 0.62 && u < 1.0))
        {
            const float f0 = 140.0f + 30.0f * (float) std::sin (t * 2.1);
            phase += (float) (2.0 * juce::MathConstants<double>::pi * f0 / sampleRate);
            for (int h = 1; h <= 12; ++h)
                x += 0.25f / (float) h * std::sin (phase * (float) h);
        }
        else if (u >= 0.47 && u < 0.60)
        {
            hpState = 0.2f * hpState + w - 0.9f * lpState;   // bright hiss
            lpState = w;
            x = 0.12f * hpState;
        }
        else if (u >= 1.1 && u < 1.45)
        {
            lpState = 0.95f * lpState + 0.05f * w;           // dull breath
            x = 0.25f * lpState;
        }
        else
        {
            x = 1.0e-4f * w;
        }

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, x * (c == 0 ? 1.0f : 0.8f));
    }

    return buffer;
}

// One analysis pass: beginCapture with the announced length, the audio in windows
// of the given sizes (cycled), finishCapture.
inline void capturePass (Session& session, const juce::AudioBuffer<float>& audio, double sampleRate,
                         const std::vector<int>& windowSizes, int64_t announcedLength = -1)
{
    const int channels = audio.getNumChannels();
    session.beginCapture (sampleRate, channels, announcedLength >= 0 ? announcedLength : audio.getNumSamples());

    std::vector<const float*> ptrs ((size_t) channels);
    size_t w = 0;
    for (int pos = 0; pos < audio.getNumSamples();)
    {
        const int count = std::min (windowSizes[w++ % windowSizes.size()], audio.getNumSamples() - pos);
        for (int c = 0; c < channels; ++c)
            ptrs[(size_t) c] = audio.getReadPointer (c, pos);
        session.appendCapture (ptrs.data(), channels, count);
        pos += count;
    }

    session.finishCapture();
}

inline void capturePass (Session& session, const juce::AudioBuffer<float>& audio, double sampleRate, int windowSize = 1024)
{
    capturePass (session, audio, sampleRate, std::vector<int> { windowSize });
}

// Counts the change messages that the message loop delivers.
struct ChangeCounter final : juce::ChangeListener
{
    explicit ChangeCounter (Session& s) : session (s)   { session.addChangeListener (this); }
    ~ChangeCounter() override                           { session.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override   { ++count; }

    // Runs the message loop until everything posted so far has been delivered
    // (a marker posted now arrives after all of it), then returns the number of
    // messages since the last call.
    int deliver()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        while (! reached)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        const int delivered = count - taken;
        taken = count;
        return delivered;
    }

    Session& session;
    int count = 0;
    int taken = 0;
};

} // namespace tv::testing
