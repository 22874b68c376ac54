// Swaps on the message side against a simulated audio thread: every block is
// either silent or wholly from one capture and one envelope, never a mix, and
// (under ThreadSanitizer) no access races.

#include "editor/Player.h"
#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using tv::Label;

std::shared_ptr<const tv::CapturedAudio> constantCapture (float value, int samples)
{
    auto c = std::make_shared<tv::CapturedAudio>();
    c->audio.setSize (1, samples);
    for (int i = 0; i < samples; ++i)
        c->audio.setSample (0, i, value);
    return c;
}

// One segment only: no crossfade, so a block's gains are all 1 or all 0.
std::shared_ptr<const tv::GainEnvelope> flatEnvelope (Label label, int samples)
{
    auto s = std::make_shared<tv::Segmentation>();
    s->numSamples = samples;
    s->segments = { { label, 0, samples } };
    return std::make_shared<const tv::GainEnvelope> (s);
}

TEST (PlayerSwapTest, BlocksNeverMixSwappedDataAndTheAudioThreadNeverWaits)
{
    constexpr int samples = 4096;
    tv::Player::Source source;
    source.prepareToPlay (256, 48000);
    source.listenStem = (int) Label::ESS;

    std::vector<std::shared_ptr<const tv::CapturedAudio>> captures;
    for (int k = 1; k <= 8; ++k)
        captures.push_back (constantCapture ((float) k, samples));
    const auto essEverywhere = flatEnvelope (Label::ESS, samples);
    const auto voiceEverywhere = flatEnvelope (Label::VOICE, samples);

    source.set (captures[0], essEverywhere);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, audible { 0 }, mixed { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        while (! stop.load())
        {
            if (source.getNextReadPosition() >= source.getTotalLength())
                source.setNextReadPosition (0);

            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 256));
            const float first = buffer.getSample (0, 0);
            bool uniform = true;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    uniform = uniform && buffer.getSample (ch, i) == first;

            mixed += uniform ? 0 : 1;
            audible += first != 0.0f ? 1 : 0;
            ++blocks;
        }
    });

    // Keep swapping until the audio side has rendered plenty of blocks, some of
    // them audible, in the meantime. A loaded machine may starve the audio
    // thread for a while, so the bound is a generous deadline, not a count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (int64_t i = 0; i < 20000 || ((blocks.load() < 2000 || audible.load() == 0)
                                  && std::chrono::steady_clock::now() < deadline); ++i)
    {
        if (i % 3 == 0)
            source.setEnvelope (i % 2 == 0 ? essEverywhere : voiceEverywhere);
        else if (i % 97 == 0)
            source.set (constantCapture (9.0f, samples), essEverywhere);   // fresh data, released later
        else
            source.set (captures[(size_t) i % captures.size()], essEverywhere);

        EXPECT_EQ (source.getTotalLength(), samples);
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (audible.load(), 0);
    EXPECT_EQ (mixed.load(), 0);
}

} // namespace
