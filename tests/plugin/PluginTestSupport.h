#pragma once

// What the plug-in tests share: a host that has loaded the plug-in and created
// one instance of its effect, and a synthetic vocal take.

#include "plugin/TV_Describe.h"
#include "plugin/TV_Parameters.h"
#include "plugin/TV_SessionAccess.h"
#include "testhost/EffectInstance.h"
#include "testhost/RecordingCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <memory>
#include <vector>

namespace tv::plugintest
{

using testhost::AudioRef;
using testhost::Component;
using testhost::EffectInstance;

// The plug-in registered with a recording collection, and one instance of it.
struct PluginHost
{
    explicit PluginHost (EffectInstance::Options options = {})
    {
        EXPECT_EQ (AAXRegisterPlugIn (&collection), AAX_SUCCESS);
        instance = std::make_unique<EffectInstance> (*collection.effect(), options);
        EXPECT_EQ (instance->create(), AAX_SUCCESS);
    }

    std::shared_ptr<tv::Session> session()   { return TV_ShareSession (&instance->parameters()); }
    AAX_IEffectParameters& parameters()      { return instance->parameters(); }

    testhost::RecordingCollection collection;
    std::unique_ptr<EffectInstance> instance;
};

// "parameters processor gui ": the order in which a test destroys the components.
inline std::string componentOrderName (const std::array<Component, 3>& order)
{
    std::string s;
    for (auto c : order)
        s += c == Component::effectParameters ? "parameters " : c == Component::hostProcessor ? "processor " : "gui ";
    return s;
}

// A take in memory: vowels (harmonic tones with a slow vibrato) separated by
// hiss bursts (high noise) and soft breaths (low noise), over a quiet floor.
struct Take
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    int64_t length() const   { return channels.empty() ? 0 : (int64_t) channels[0].size(); }

    AudioRef ref() const
    {
        AudioRef r;
        for (auto& c : channels)
            r.channels.push_back (c.data());
        r.length = length();
        return r;
    }
};

inline Take makeTake (double sampleRate, int numChannels, double seconds, uint32_t seed = 1)
{
    Take take;
    take.sampleRate = sampleRate;
    const auto n = (size_t) std::llround (seconds * sampleRate);
    take.channels.assign ((size_t) numChannels, std::vector<float> (n));

    uint32_t state = seed;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    };

    // A 1.2 s cycle: vowel, hiss, vowel, breath.
    const double cycle = 1.2;
    float hissState = 0.0f, breathState = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / sampleRate;
        const double phase = std::fmod (t, cycle);
        const double f0 = 140.0 + 6.0 * std::sin (2.0 * M_PI * 5.0 * t);
        float v = 0.0f;
        if (phase < 0.40 || (phase >= 0.55 && phase < 0.95))
            for (int h = 1; h <= 8; ++h)
                v += (float) (0.18 / h * std::sin (2.0 * M_PI * f0 * h * t));
        const float white = noise();
        if (phase >= 0.40 && phase < 0.55)
        {
            const float high = white - hissState;   // first difference: a rising spectrum
            hissState = white;
            v += 0.25f * high;
        }
        if (phase >= 0.95 && phase < 1.20)
        {
            breathState += 0.05f * (white - breathState);   // low-passed
            v += 0.6f * breathState;
        }
        v += 0.0005f * white;
        for (size_t c = 0; c < take.channels.size(); ++c)
            take.channels[c][i] = v * (c == 0 ? 1.0f : 0.8f);
    }
    return take;
}

// One analysis pass over `take`: the selection lies at `srcStart` on the
// host's timeline, PreAnalyze announces `announcedInputs` (and one output),
// and each window hands the first `windowChannels` channels of the take, the
// windows taking the sizes of `windows` in turn.
inline AAX_Result analyseByHand (AAX_IHostProcessor& p, const Take& take, int64_t srcStart, int announcedInputs,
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

// Output buffers for a render pass.
struct Rendered
{
    Rendered (int numChannels, int64_t length) : channels ((size_t) numChannels, std::vector<float> ((size_t) length, -9.0f))
    {
        for (auto& c : channels)
            pointers.push_back (c.data());
    }
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
};

inline Rendered renderStem (EffectInstance& instance, const Take& take, int stem, int numOutputs, int windowSize = 4096)
{
    instance.setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput ((float) stem));
    Rendered out (numOutputs, take.length());
    EXPECT_EQ (instance.render (take.ref(), out.pointers.data(), numOutputs, windowSize), AAX_SUCCESS);
    return out;
}

} // namespace tv::plugintest
