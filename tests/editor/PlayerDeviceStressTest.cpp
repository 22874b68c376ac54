// The player on ALSA's null device (a device that is not paced in real time,
// so its audio thread renders as fast as it can) while the message thread
// does what a user does in a hurry: replaces and clears the capture, seeks
// anywhere, plays and stops, solos and changes the level.

#include "editor/Player.h"
#include "engine/Segmentation.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using tv::Label;
using tv::Player;

std::shared_ptr<const tv::CapturedAudio> makeCapture (int channels, int samples, double rate)
{
    auto c = std::make_shared<tv::CapturedAudio>();
    c->sampleRate = rate;
    c->audio.setSize (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            c->audio.setSample (ch, i, 0.25f);
    return c;
}

std::shared_ptr<const tv::Segmentation> makeSegmentation (int samples)
{
    auto s = std::make_shared<tv::Segmentation>();
    s->numSamples = samples;
    const int third = samples / 3;
    s->segments = { { Label::VOICE, 0, third }, { Label::ESS, third, 2 * third }, { Label::BREATH, 2 * third, samples } };
    return s;
}

TEST (PlayerDeviceStressTest, UserActionsAgainstARunningDeviceKeepThePlayerConsistent)
{
    tvtest::TempHome home;
    ASSERT_TRUE (home.folder.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n"));

    Player player;
    ASSERT_TRUE (player.initError.isEmpty()) << player.initError;
    ASSERT_TRUE (player.hasOutputDevice());

    // Rates the device does not run at, lengths shorter and longer than a
    // block and than the gain buffer, and a capture without samples.
    struct Shape { int channels, samples; double rate; };
    const Shape shapes[] = { { 1, 4800, 48000 }, { 2, 100000, 96000 }, { 1, 7, 22050 }, { 2, 20000, 192000 },
                             { 1, 0, 44100 }, { 3, 9000, 8000 } };

    std::mt19937 rng (1234);
    std::shared_ptr<const tv::CapturedAudio> capture;
    juce::int64 length = 0;

    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    int actions = 0;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        ++actions;
        switch (rng() % 10)
        {
            case 0:
            {
                const auto& s = shapes[rng() % std::size (shapes)];
                capture = makeCapture (s.channels, s.samples, s.rate);
                length = s.samples;
                player.setCapture (capture);
                EXPECT_FALSE (player.isPlaying());
                EXPECT_EQ (player.position(), 0);
                if (length > 0 && rng() % 2 == 0)
                    player.setSegmentation (makeSegmentation ((int) length));
                break;
            }
            case 1:
                capture = nullptr;
                length = 0;
                player.setCapture (nullptr);
                EXPECT_TRUE (player.hasFinished());
                break;
            case 2:
                player.seek ((juce::int64) (rng() % (length + 10)) - 5);
                break;
            case 3:
                player.seek (length + (juce::int64) (rng() % 3));
                break;
            case 4: player.toggle(); break;
            case 5: player.play(); break;
            case 6: player.stop(); break;
            case 7: player.setListen ((int) (rng() % 3) == 0 ? -1 : (int) (rng() % 2 + 1)); break;
            case 8: player.setGainDb ((float) (rng() % 60) - 40.0f); break;
            case 9: tvtest::pumpFor (1); break;
        }

        const auto pos = player.position();
        EXPECT_GE (pos, 0);
        EXPECT_LE (pos, length);
        if (length <= 0)
            EXPECT_FALSE (player.isPlaying());

        if (player.isPlaying() && player.hasFinished())
            player.stop();   // as the editor's timer does
    }

    EXPECT_GT (actions, 100);
}
} // namespace
