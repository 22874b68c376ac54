// Captures whose content is extreme: silence, a lone sample, DC, full-scale
// square and Nyquist tones, noise, levels far below and far above full scale,
// denormals, samples that are not numbers or infinite (a host may hand any of
// these to the analysis pass), and takes shorter than a frame. Whatever the
// content, the analysis stays finite, the segmentation covers the capture, the
// stems add up to the input wherever it is a number, and what is taught from
// such a take is a sound example that survives its saved byte form.

#include "engine/GainEnvelope.h"
#include "engine/Session.h"
#include "tests/engine/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

using tv::Label;
using tv::Session;
using tv::testing::capturePass;

namespace
{
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinite = std::numeric_limits<float>::infinity();

struct Content
{
    const char* name;
    int length;
    std::function<float (int, std::mt19937&)> sample;
};

float noise (std::mt19937& rng) { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng); }

const std::vector<Content>& contents()
{
    static const std::vector<Content> table {
        { "digital silence", 96000, [] (int, std::mt19937&) { return 0.0f; } },
        { "one sample in silence", 96000, [] (int i, std::mt19937&) { return i == 48000 ? 1.0f : 0.0f; } },
        { "DC only", 96000, [] (int, std::mt19937&) { return 0.5f; } },
        { "full-scale square", 96000, [] (int i, std::mt19937&) { return (i / 240) % 2 ? -1.0f : 1.0f; } },
        { "Nyquist", 96000, [] (int i, std::mt19937&) { return i % 2 ? -1.0f : 1.0f; } },
        { "near Nyquist", 96000, [] (int i, std::mt19937&) { return std::sin ((float) i * 3.1f); } },
        { "white noise", 96000, [] (int, std::mt19937& r) { return noise (r); } },
        { "-140 dBFS noise", 96000, [] (int, std::mt19937& r) { return 1.0e-7f * noise (r); } },
        { "denormals", 96000, [] (int i, std::mt19937&) { return i % 2 ? 1.0e-40f : -1.0e-40f; } },
        { "noise with NaN", 96000, [] (int i, std::mt19937& r) { return i % 5000 == 17 ? notANumber : 0.3f * noise (r); } },
        { "noise with inf", 96000, [] (int i, std::mt19937& r) { return i % 5000 == 17 ? (i % 2 ? infinite : -infinite) : 0.3f * noise (r); } },
        { "all NaN", 96000, [] (int, std::mt19937&) { return notANumber; } },
        { "largest floats", 96000, [] (int i, std::mt19937&) { return 3.0e38f * std::sin ((float) i * 0.02f); } },
        { "1e8 full scale", 96000, [] (int i, std::mt19937&) { return 1.0e8f * std::sin ((float) i * 0.02f); } },
        { "1 sample", 1, [] (int, std::mt19937&) { return 0.5f; } },
        { "255 samples", 255, [] (int, std::mt19937& r) { return noise (r); } },
        { "1023 samples", 1023, [] (int, std::mt19937& r) { return noise (r); } },
        { "1025 samples", 1025, [] (int, std::mt19937& r) { return noise (r); } },
        { "2000 samples", 2000, [] (int, std::mt19937& r) { return noise (r); } },
    };
    return table;
}

juce::AudioBuffer<float> make (const Content& c, int channels)
{
    juce::AudioBuffer<float> b (channels, c.length);
    std::mt19937 rng (7);
    for (int i = 0; i < c.length; ++i)
    {
        const float v = c.sample (i, rng);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, ch == 0 ? v : -v);
    }
    return b;
}

void expectSoundSession (const Session& s, const juce::AudioBuffer<float>& audio)
{
    const auto a = s.analysis();
    ASSERT_NE (a, nullptr);
    ASSERT_TRUE (std::isfinite (a->voiceLevelDb) && std::isfinite (a->noiseFloorDb));
    for (float v : a->hfRatio)
        ASSERT_TRUE (std::isfinite (v));
    for (size_t f = 0; f < a->frames.size(); ++f)
        for (int k = 0; k < tv::FrameFeatures::numFields; ++k)
            ASSERT_TRUE (std::isfinite (a->frames[f].field (k))) << "frame " << f << ", " << tv::FrameFeatures::fieldName (k);

    const auto seg = s.segmentation();
    ASSERT_NE (seg, nullptr);
    const int n = audio.getNumSamples();
    ASSERT_FALSE (seg->segments.empty());
    EXPECT_EQ (seg->segments.front().start, 0);
    EXPECT_EQ (seg->segments.back().end, n);
    for (size_t i = 0; i < seg->segments.size(); ++i)
    {
        EXPECT_LT (seg->segments[i].start, seg->segments[i].end);
        if (i > 0)
            EXPECT_EQ (seg->segments[i].start, seg->segments[i - 1].end);
    }

    // The stems, as the render writes them: input times each stem's gain.
    const tv::GainEnvelope envelope (seg);
    std::vector<float> gains[3];
    for (int stem = 0; stem < 3; ++stem)
    {
        gains[stem].resize ((size_t) n);
        envelope.compute ((Label) stem, 0, n, gains[stem].data());
    }
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float x = audio.getSample (ch, i);
            if (! std::isfinite (x))
                continue;
            const float sum = x * gains[0][(size_t) i] + x * gains[1][(size_t) i] + x * gains[2][(size_t) i];
            ASSERT_NEAR (sum, x, 1.0e-6f * std::max (1.0f, std::abs (x))) << "channel " << ch << ", sample " << i;
        }
}

void expectSoundExamples (const Session& s)
{
    const auto cal = s.calibration();
    for (const auto& e : cal.examples)
    {
        EXPECT_GE (e.stats.frameCount, 2);
        for (float v : e.stats.summary)
            EXPECT_TRUE (std::isfinite (v));
        for (float v : e.stats.embedding)
            EXPECT_TRUE (std::isfinite (v));
    }
    const auto bytes = cal.toBytes();
    const auto back = tv::Calibration::fromBytes (bytes.getData(), bytes.getSize());
    ASSERT_EQ (back.examples.size(), cal.examples.size());
    for (size_t i = 0; i < cal.examples.size(); ++i)
        EXPECT_EQ (std::memcmp (&back.examples[i].stats, &cal.examples[i].stats, sizeof (tv::ExampleStats)), 0) << i;
}
} // namespace

// Every content at the lowest, a usual and the highest rate, mono and stereo:
// captured, then taught over the whole take with each label, a short range
// fixed and learned, and the detections accepted.
TEST (ExtremeContent, CaptureTeachingAndStemsStaySound)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    for (const double rate : { 8000.0, 48000.0, 192000.0 })
        for (const auto& c : contents())
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) rate) + " Hz, "
                              + std::to_string (channels) + " channel(s)");
                Session s;
                const auto audio = make (c, channels);
                capturePass (s, audio, rate, std::vector<int> { 1024, 333 });
                ASSERT_NE (s.capture(), nullptr);
                expectSoundSession (s, audio);

                const int n = audio.getNumSamples();
                for (const Label l : { Label::ESS, Label::BREATH, Label::VOICE })
                {
                    s.teach (l, 0, n, true);
                    expectSoundSession (s, audio);
                }
                s.teach (Label::ESS, n / 3, n / 3 + 512, false);
                s.learnFromPins();
                s.acceptDetections();
                expectSoundSession (s, audio);
                expectSoundExamples (s);
            }
}

// Examples taught on an ordinary take, at full strength, meet the extreme ones.
TEST (ExtremeContent, TaughtExamplesMeetExtremeTakes)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const double rate = 48000.0;
    Session s;
    capturePass (s, tv::testing::makeTake (rate, 4.0), rate);
    ASSERT_TRUE (s.teach (Label::ESS, (int) (0.47 * rate), (int) (0.60 * rate), true));
    ASSERT_TRUE (s.teach (Label::BREATH, (int) (1.1 * rate), (int) (1.45 * rate), true));
    ASSERT_TRUE (s.teach (Label::VOICE, (int) (0.1 * rate), (int) (0.4 * rate), true));
    s.updateSettings ([] (tv::DetectionSettings& d) { d.teachStrength = 1.0f; });

    for (const auto& c : contents())
    {
        SCOPED_TRACE (c.name);
        const auto audio = make (c, 1);
        capturePass (s, audio, rate, 4096);
        expectSoundSession (s, audio);
    }
    expectSoundExamples (s);
}
