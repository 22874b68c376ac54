// The in-editor player: its source driven directly from the test thread the
// way the audio thread drives it, the play/seek rules without a device, and a
// short smoke test on ALSA's null device.

#include "editor/Player.h"
#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
using tv::Label;
using tv::Player;

// A capture whose sample i on channel c is (c + 1) * 1000 + i, so every
// sample tells where it came from.
std::shared_ptr<const tv::CapturedAudio> makeCapture (int channels, int samples, double rate = 48000)
{
    auto c = std::make_shared<tv::CapturedAudio>();
    c->sampleRate = rate;
    c->audio.setSize (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            c->audio.setSample (ch, i, (float) ((ch + 1) * 1000 + i));
    return c;
}

std::shared_ptr<const tv::Segmentation> makeSegmentation (std::vector<tv::Segment> segments, float essFade = 240, float breathFade = 720)
{
    auto s = std::make_shared<tv::Segmentation>();
    s->numSamples = segments.back().end;
    s->segments = std::move (segments);
    s->essFadeSamples = essFade;
    s->breathFadeSamples = breathFade;
    return s;
}

// Renders one block of n samples into a fresh buffer of the given channels,
// starting at sample offset within the buffer.
juce::AudioBuffer<float> render (Player::Source& source, int channels, int n, int offset = 0)
{
    juce::AudioBuffer<float> out (channels, offset + n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 777.0f, offset + n);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, offset, n));
    return out;
}

bool silent (const juce::AudioBuffer<float>& b, int start, int n)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + n; ++i)
            if (b.getSample (ch, i) != 0.0f)
                return false;
    return true;
}

class PlayerSourceTest : public ::testing::Test
{
protected:
    PlayerSourceTest() { source.prepareToPlay (512, 48000); }
    Player::Source source;
};

TEST_F (PlayerSourceTest, MonoPlaysOnBothChannelsAndStereoChannelForChannel)
{
    source.set (makeCapture (1, 1000), nullptr);
    source.setNextReadPosition (10);
    auto out = render (source, 2, 100, 5);
    EXPECT_EQ (out.getSample (0, 4), 777.0f) << "outside the requested region nothing is written";
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_EQ (out.getSample (0, 5 + i), 1010.0f + i);
        ASSERT_EQ (out.getSample (1, 5 + i), 1010.0f + i);
    }
    EXPECT_EQ (source.getNextReadPosition(), 110);

    source.set (makeCapture (2, 1000), nullptr);
    out = render (source, 2, 50);
    EXPECT_EQ (out.getSample (0, 0), 1110.0f);
    EXPECT_EQ (out.getSample (1, 0), 2110.0f);
    EXPECT_EQ (source.getTotalLength(), 1000);
}

TEST_F (PlayerSourceTest, EndOfCaptureWritesSilenceAndStopsTheReadPosition)
{
    source.set (makeCapture (1, 300), nullptr);
    source.setNextReadPosition (250);
    auto out = render (source, 2, 100);
    EXPECT_EQ (out.getSample (1, 49), 1299.0f);
    EXPECT_TRUE (silent (out, 50, 50));
    EXPECT_EQ (source.getNextReadPosition(), 300);

    out = render (source, 2, 100);
    EXPECT_TRUE (silent (out, 0, 100));
    EXPECT_EQ (source.getNextReadPosition(), 300);

    source.set (nullptr, nullptr);
    EXPECT_TRUE (silent (render (source, 2, 10), 0, 10));
    EXPECT_EQ (source.getTotalLength(), 0);
}

TEST_F (PlayerSourceTest, ACaptureFlaggedClearPlaysZeros)
{
    auto c = std::make_shared<tv::CapturedAudio>();
    c->audio.setSize (1, 100);
    c->audio.clear();
    source.set (c, nullptr);
    EXPECT_TRUE (silent (render (source, 2, 100), 0, 100));
    EXPECT_EQ (source.getNextReadPosition(), 100);
}

TEST_F (PlayerSourceTest, SoloAppliesTheStemGainsAcrossChunkBoundaries)
{
    // Regions straddle the 8192-sample chunks of the gain buffer.
    const auto seg = makeSegmentation ({ { Label::VOICE, 0, 8000 }, { Label::ESS, 8000, 8500 },
                                         { Label::VOICE, 8500, 16300 }, { Label::BREATH, 16300, 16500 },
                                         { Label::VOICE, 16500, 30000 } });
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->audio.setSize (1, 30000);
    for (int i = 0; i < 30000; ++i)
        capture->audio.setSample (0, i, 0.5f);

    const auto env = std::make_shared<const tv::GainEnvelope> (seg);
    source.set (capture, env);

    for (const Label stem : { Label::ESS, Label::BREATH, Label::VOICE })
    {
        source.listenStem = (int) stem;
        source.setNextReadPosition (100);
        const auto out = render (source, 2, 20000, 7);

        std::vector<float> expected (20000);
        env->compute (stem, 100, 20000, expected.data());
        for (int i = 0; i < 20000; ++i)
        {
            ASSERT_EQ (out.getSample (0, 7 + i), 0.5f * expected[(size_t) i]) << tv::labelName (stem) << " at " << 100 + i;
            ASSERT_EQ (out.getSample (1, 7 + i), out.getSample (0, 7 + i));
        }
    }

    // Without soloing, the capture plays unchanged.
    source.listenStem = -1;
    source.setNextReadPosition (8200);
    EXPECT_EQ (render (source, 1, 10).getSample (0, 0), 0.5f);
}

TEST_F (PlayerSourceTest, ABlockThatFindsTheLockBusyIsSilentAndPlaybackResumesWhereItWas)
{
    source.set (makeCapture (1, 1000), nullptr);
    source.setNextReadPosition (400);
    {
        const juce::SpinLock::ScopedLockType held (source.swapLock());
        const auto out = render (source, 2, 64);
        EXPECT_TRUE (silent (out, 0, 64));
        EXPECT_EQ (source.getNextReadPosition(), 400);
    }
    const auto out = render (source, 2, 64);
    EXPECT_EQ (out.getSample (0, 0), 1400.0f);
    EXPECT_EQ (source.getNextReadPosition(), 464);
}

//------------------------------------------------------------------------------
// The player without a sound card: no device opens, and the rules hold all
// the same.
class PlayerTest : public ::testing::Test
{
protected:
    tvtest::TempHome home;
};

TEST_F (PlayerTest, WithoutCaptureNothingPlays)
{
    Player player;
    EXPECT_TRUE (player.hasFinished());
    player.play();
    player.seek (100);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.position(), 0);
}

TEST_F (PlayerTest, PlayAndSeekRules)
{
    Player player;
    auto firstCapture = makeCapture (1, 1000);
    const std::weak_ptr<const tv::CapturedAudio> first = firstCapture;
    player.setCapture (std::move (firstCapture));
    EXPECT_FALSE (player.hasFinished());
    EXPECT_EQ (player.position(), 0);

    // Beyond the end moves to the end; the next play starts from 0.
    player.seek (5000);
    EXPECT_EQ (player.position(), 1000);
    EXPECT_TRUE (player.hasFinished());
    player.play();
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.position(), 0);
    player.stop();

    player.seek (999);   // length - 1: starts again from 0
    player.play();
    EXPECT_EQ (player.position(), 0);
    player.toggle();
    EXPECT_FALSE (player.isPlaying());

    player.seek (998);   // length - 2: goes on from there
    player.toggle();
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.position(), 998);

    player.seek (-20);
    EXPECT_EQ (player.position(), 0);

    // A new capture stops playback and rewinds; the one it replaces (a
    // capture may be an hour long) is let go at once.
    player.seek (500);
    player.setCapture (makeCapture (2, 2000));
    EXPECT_TRUE (first.expired());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.position(), 0);
    EXPECT_EQ (player.getSource().getTotalLength(), 2000);

    player.setCapture (nullptr);
    EXPECT_TRUE (player.hasFinished());
    player.play();
    EXPECT_FALSE (player.isPlaying());
}

TEST_F (PlayerTest, LevelIsClampedToMinus36AndPlus10Decibels)
{
    Player player;
    const std::pair<float, float> cases[] = { { -50.0f, -36.0f }, { 20.0f, 10.0f }, { -6.0f, -6.0f }, { 0.0f, 0.0f } };
    for (auto [set, heard] : cases)
    {
        player.setGainDb (set);
        EXPECT_NEAR (player.getGain(), std::pow (10.0f, heard / 20.0f), 1e-6f) << set;
    }
    player.setGainDb (std::nanf (""));
    EXPECT_EQ (player.getGain(), 0.0f);
}

TEST_F (PlayerTest, SoloWaitsForTheSegmentationAndANewCaptureDropsTheGains)
{
    Player player;
    auto& source = player.getSource();
    source.prepareToPlay (512, 48000);

    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->audio.setSize (1, 4000);
    for (int i = 0; i < 4000; ++i)
        capture->audio.setSample (0, i, 1.0f);
    player.setCapture (capture);
    player.setListen ((int) Label::BREATH);

    EXPECT_EQ (render (source, 1, 100).getSample (0, 50), 1.0f) << "no segmentation yet: the plain capture";

    player.setSegmentation (makeSegmentation ({ { Label::VOICE, 0, 2000 }, { Label::BREATH, 2000, 4000 } }, 0, 0));
    source.setNextReadPosition (0);
    auto out = render (source, 1, 4000);
    EXPECT_EQ (out.getSample (0, 1000), 0.0f);
    EXPECT_EQ (out.getSample (0, 3000), 1.0f);

    player.setCapture (capture);
    EXPECT_EQ (render (source, 1, 100).getSample (0, 50), 1.0f) << "the previous capture's gains are dropped";
}

//------------------------------------------------------------------------------
// ALSA's null device: a real device, not paced in real time.
class NullDevicePlayerTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (home.folder.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n"));
    }

    juce::File settingsFile() const { return home.folder.getChildFile ("velmorandi/TALVERO.settings"); }
};

TEST_F (NullDevicePlayerTest, PlaysACaptureToTheEnd)
{
    Player player;
    ASSERT_TRUE (player.initError.isEmpty()) << player.initError;
    ASSERT_NE (player.deviceManager.getCurrentAudioDevice(), nullptr);

    player.setCapture (makeCapture (1, 4800, 48000));
    player.play();
    EXPECT_TRUE (player.isPlaying());
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return player.hasFinished(); }));
    EXPECT_EQ (player.position(), 4800);
    player.stop();

    player.play();   // from the start again
    EXPECT_LT (player.position(), 4800);
}

// Beside the player's own callback, which the device calls first: how far
// the playhead moves while the device asks for a number of samples, both
// read on the audio thread between two of the player's blocks.
struct PlayheadSpeed final : juce::AudioIODeviceCallback
{
    PlayheadSpeed (const Player& p, juce::int64 samples) : player (p), deviceSamples (samples) {}

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], n);
        if (measured.load())
            return;
        if (asked == 0)
            startPosition = player.position();
        asked += n;
        if (asked >= deviceSamples)
        {
            ratio = (double) (player.position() - startPosition) / (double) (asked - n);
            measured.store (true);
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    const Player& player;
    const juce::int64 deviceSamples;
    juce::int64 asked = 0, startPosition = 0;
    double ratio = 0.0;
    std::atomic<bool> measured { false };
};

TEST_F (NullDevicePlayerTest, ACaptureAtAnotherRateThanTheDevicesPlaysAtItsOwnSpeed)
{
    Player player;
    auto* device = player.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const double deviceRate = device->getCurrentSampleRate();
    ASSERT_GT (deviceRate, 0.0);

    // At half the device's rate the playhead moves half a capture sample per
    // device sample; 30 s of capture, far more than a second of the device's.
    const double captureRate = deviceRate / 2;
    player.setCapture (makeCapture (1, (int) captureRate * 30, captureRate));
    player.play();
    PlayheadSpeed speed (player, (juce::int64) deviceRate);
    player.deviceManager.addAudioCallback (&speed);
    const bool measured = tvtest::pumpUntil ([&] { return speed.measured.load(); });
    player.deviceManager.removeAudioCallback (&speed);
    ASSERT_TRUE (measured);
    EXPECT_NEAR (speed.ratio, 0.5, 0.05);
}

TEST_F (NullDevicePlayerTest, DeviceSettingsRoundTripWithoutTheSavedRateAndBufferSize)
{
    juce::String deviceName;
    {
        Player player;
        auto* device = player.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        deviceName = device->getName();

        // As the settings drawer does: an explicit choice (here 96 kHz with a
        // 64-sample buffer), saved on the device manager's change message.
        auto setup = player.deviceManager.getAudioDeviceSetup();
        setup.sampleRate = 96000;
        setup.bufferSize = 64;
        ASSERT_TRUE (player.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
        ASSERT_EQ (device, player.deviceManager.getCurrentAudioDevice());
        ASSERT_EQ (device->getCurrentSampleRate(), 96000.0) << "the null device takes any rate";
        ASSERT_EQ (device->getCurrentBufferSizeSamples(), 64);
        // At once, not by the file's timer 3 s later: the host may be closed before.
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return settingsFile().existsAsFile(); }, 2500));
    }

    ASSERT_TRUE (settingsFile().existsAsFile());
    auto settings = std::make_unique<juce::PropertiesFile> (Player::settingsOptions());
    auto state = settings->getXmlValue ("audioDeviceState");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), deviceName);

    EXPECT_EQ (state->getIntAttribute ("audioDeviceRate"), 96000);
    EXPECT_EQ (state->getIntAttribute ("audioDeviceBufferSize"), 64);
    settings.reset();

    Player player;
    ASSERT_TRUE (player.initError.isEmpty()) << player.initError;
    auto* device = player.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), deviceName);
    EXPECT_NE (device->getCurrentSampleRate(), 96000.0);
    EXPECT_NE (device->getCurrentBufferSizeSamples(), 64);

    // Reading dropped them; the file keeps them until the next save.
    const auto reread = juce::PropertiesFile (Player::settingsOptions()).getXmlValue ("audioDeviceState");
    ASSERT_NE (reread, nullptr);
    EXPECT_EQ (reread->getIntAttribute ("audioDeviceRate"), 96000);
    EXPECT_EQ (reread->getIntAttribute ("audioDeviceBufferSize"), 64);
}

// A saved device state that JUCE's XML reader would never finish (a damaged
// or hand-edited file) is no saved device: the player opens the default one.
// A regression shows as this test hanging until its time limit.
TEST_F (NullDevicePlayerTest, ASavedDeviceStateTheXmlReaderLoopsOnOpensTheDefault)
{
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                 "  <VALUE name=\"audioDeviceState\" val=\"&lt;DEVICESETUP&gt;&lt;?x?&gt;a&lt;/DEVICESETUP&gt;\"/>\n"
                                                 "</PROPERTIES>\n"));
    {
        Player player;
        EXPECT_TRUE (player.initError.isEmpty()) << player.initError;
        EXPECT_NE (player.deviceManager.getCurrentAudioDevice(), nullptr);
        player.saveDeviceState();   // saving parses every stored value again
    }
    const auto saved = juce::PropertiesFile (Player::settingsOptions()).getValue ("audioDeviceState");
    EXPECT_FALSE (saved.contains ("<?")) << saved;
}

} // namespace
