// The plug-in module as a host loads it: dlopen, the registration entry, an
// instance of the effect, a capture and the three stems. This program links no
// JUCE, so the module's own JUCE is the only one in the process.

#include "testhost/EffectInstance.h"
#include "testhost/RecordingCollection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace
{
using tv::testhost::AudioRef;
using tv::testhost::Component;
using tv::testhost::EffectInstance;

std::vector<float> signal (int64_t length)
{
    std::vector<float> s ((size_t) length);
    uint32_t state = 7;
    for (size_t i = 0; i < s.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double t = (double) i / 48000.0;
        const bool hiss = std::fmod (t, 0.6) > 0.45;
        s[i] = (float) (hiss ? 0.2 * ((double) (state >> 8) / 8388608.0 - 1.0) : 0.3 * std::sin (2.0 * M_PI * 180.0 * t));
    }
    return s;
}

std::vector<float> render (EffectInstance& instance, const AudioRef& in, double output)
{
    instance.setParameter ("Output", output);
    std::vector<float> out ((size_t) in.length);
    float* outputs[] = { out.data() };
    EXPECT_EQ (instance.render (in, outputs, 1, 4096), AAX_SUCCESS);
    return out;
}
} // namespace

TEST (PluginModule, LoadsRegistersAndSplitsAsTheHostDrivesIt)
{
    void* module = dlopen (TV_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    auto entry = reinterpret_cast<AAX_RegistrationEntryProc> (dlsym (module, AAX_REGISTRATION_ENTRY_NAME));
    ASSERT_NE (entry, nullptr);
    // Nothing else is exported: not the description, not JUCE.
    EXPECT_EQ (dlsym (module, "_Z21GetEffectDescriptionsP15AAX_ICollection"), nullptr);
    EXPECT_EQ (dlsym (module, "_ZN4juce14MessageManager11getInstanceEv"), nullptr);

    tv::testhost::RecordingCollection collection;
    ASSERT_EQ (entry (&collection), AAX_SUCCESS);
    ASSERT_NE (collection.effect(), nullptr);

    const auto take = signal (96000);
    AudioRef in;
    in.channels = { take.data() };
    in.length = (int64_t) take.size();
    {
        EffectInstance instance (*collection.effect());
        ASSERT_EQ (instance.create(), AAX_SUCCESS);
        EXPECT_EQ (render (instance, in, 0.5), take);   // nothing captured yet: a copy

        ASSERT_EQ (instance.analyze (in, 4096), AAX_SUCCESS);
        const auto voice = render (instance, in, 0.0);
        const auto ess = render (instance, in, 0.5);
        const auto breath = render (instance, in, 1.0);
        float largest = 0.0f;
        for (size_t i = 0; i < take.size(); ++i)
            largest = std::max (largest, std::abs (voice[i] + ess[i] + breath[i] - take[i]));
        EXPECT_LE (largest, 1.0e-6f);

        std::vector<tv::testhost::SavedChunk> chunks;
        ASSERT_EQ (instance.saveChunks (chunks), AAX_SUCCESS);
        EXPECT_EQ (chunks.size(), 2u);
        EXPECT_TRUE (instance.chunksMatch (chunks));

        instance.destroy (Component::effectParameters);
        instance.destroy (Component::effectGUI);
    }
    // The module stays loaded until the process ends, as hosts keep plug-ins.
}
