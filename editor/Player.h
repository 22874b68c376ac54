#pragma once

// In-editor playback of the current capture on an audio output device of the
// editor's own, independent of the host. While ESS or BREATH is soloed, the
// capture is multiplied by that stem's gains, so the user hears what a render
// of that stem gives.
//
// Chain: device manager -> AudioSourcePlayer -> AudioTransportSource (start,
// stop, level, resampling to the device rate) -> Player::Source over the
// shared capture. The message thread hands new data to the audio thread as
// shared pointers to const swapped under a spin lock that the audio thread
// only tries: a block that finds it busy stays silent.

#include "engine/Types.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tv
{

class GainEnvelope;

class Player : public juce::ChangeListener
{
public:
    // The audio source over one capture and the gain envelope of its
    // segmentation.
    class Source : public juce::PositionableAudioSource
    {
    public:
        Source() = default;
        ~Source() override = default;

        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override;
        // Audio thread: never waits and allocates nothing.
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
        void setNextReadPosition (juce::int64 newPosition) override;
        juce::int64 getNextReadPosition() const override;
        juce::int64 getTotalLength() const override;
        bool isLooping() const override;

        // Message thread: swap in new data. The replaced pointers are parked
        // and released at the next swap, outside the lock.
        void set (std::shared_ptr<const CapturedAudio> newCapture, std::shared_ptr<const GainEnvelope> newEnvelope);
        void setEnvelope (std::shared_ptr<const GainEnvelope> newEnvelope);
        // Message thread, while no transport renders the source (detached):
        // releases the parked pointers at once. No block can hold them then.
        void releaseRetired() noexcept;

        // -1 plays the capture unchanged; 0, 1 or 2 applies that stem's gains.
        std::atomic<int32_t> listenStem { -1 };

        // The lock guarding the capture and envelope pointers (for tests that
        // hold it the way a swap does).
        juce::SpinLock& swapLock() noexcept  { return lock; }

    private:
        mutable juce::SpinLock lock;
        std::shared_ptr<const CapturedAudio> capture;
        std::shared_ptr<const GainEnvelope> envelope;
        std::shared_ptr<const CapturedAudio> retiredCapture;
        std::shared_ptr<const GainEnvelope> retiredEnvelope;
        std::atomic<juce::int64> readPosition { 0 };
        std::vector<float> scratch;

        JUCE_DECLARE_NON_COPYABLE (Source)
    };

    // Opens the output device: the one in the device settings file (without
    // its saved rate and buffer size), else the default one.
    Player();
    ~Player() override;

    // A device change (for instance from the settings drawer) is remembered.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Stops, rewinds to 0 and plays the new capture from then on (null: none);
    // soloing gains wait for the next setSegmentation.
    void setCapture (std::shared_ptr<const CapturedAudio> capture);
    // New gains for soloing; playback goes on.
    void setSegmentation (std::shared_ptr<const Segmentation> segmentation);
    // -1 for the whole capture, or the number of the soloed Label.
    void setListen (int stem);
    // Level in dB, clamped to -36..10; not a number silences.
    void setGainDb (float dB);

    void play();      // starts, from 0 when at the end
    void toggle();    // stops when playing, else play()
    void stop();
    void seek (juce::int64 sample);   // clamped to 0..length

    juce::int64 position() const;     // in capture samples
    bool hasFinished() const;         // the end of the capture is reached, or there is none
    bool isPlaying() const;
    float getGain() const             { return transport.getGain(); }

    // Writes the device manager's state into the device settings file.
    void saveDeviceState();

    // The device settings file: TALVERO.settings beside the preferences.
    static juce::PropertiesFile::Options settingsOptions();

    Source& getSource() noexcept      { return source; }

    // Whether an output device is open; without one nothing can be heard.
    bool hasOutputDevice() const;

    // What the editor says, after "Audio device: ", when there is no output
    // device at all (JUCE reports no error then).
    static constexpr const char* noDeviceText = "no audio output device";

    // Error text of opening the device; empty when it opened (or none exists).
    juce::String initError;
    // The output device; the settings drawer's device selector works on it.
    juce::AudioDeviceManager deviceManager;

private:
    juce::AudioSourcePlayer sourcePlayer;
    juce::AudioTransportSource transport;
    Source source;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    double sampleRate = 48000.0;
    juce::int64 length = 0;

    JUCE_DECLARE_NON_COPYABLE (Player)
};

} // namespace tv
