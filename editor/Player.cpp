#include "editor/Player.h"

#include "editor/Prefs.h"
#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"

#include <cmath>

namespace tv
{

namespace
{
constexpr int scratchSize = 8192;
const char* const deviceStateKey = "audioDeviceState";

// Takes the spin lock, waiting for it, the way SpinLock::enter does (try, then
// yield). Written out with the inline tryEnter so that every step of the lock
// lies in our own code, which ThreadSanitizer sees; JUCE's compiled enter()
// is invisible to it.
class WaitingLock
{
public:
    explicit WaitingLock (const juce::SpinLock& l) noexcept : lock (l)
    {
        for (int i = 0; ! lock.tryEnter(); ++i)
            if (i >= 20)
                juce::Thread::yield();
    }

    ~WaitingLock() noexcept { lock.exit(); }

private:
    const juce::SpinLock& lock;
    JUCE_DECLARE_NON_COPYABLE (WaitingLock)
};
} // namespace

//==============================================================================
void Player::Source::prepareToPlay (int, double)
{
    scratch.assign (scratchSize, 1.0f);
}

void Player::Source::releaseResources() {}

void Player::Source::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();

    std::shared_ptr<const CapturedAudio> cap;
    std::shared_ptr<const GainEnvelope> env;
    {
        const juce::SpinLock::ScopedTryLockType tryLock (lock);
        if (! tryLock.isLocked())
            return;   // a swap is under way: this block stays silent, the position stays

        cap = capture;
        env = envelope;
    }

    if (cap == nullptr)
        return;

    const auto& audio = cap->audio;
    const int sourceChannels = audio.getNumChannels();
    const juce::int64 start = readPosition.load();
    const juce::int64 pos = juce::jmax ((juce::int64) 0, start);
    const juce::int64 remaining = (juce::int64) audio.getNumSamples() - pos;

    if (remaining <= 0 || sourceChannels <= 0)
        return;

    const int n = (int) juce::jmin (remaining, (juce::int64) info.numSamples);
    auto& out = *info.buffer;

    // A mono capture plays on every output channel.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        out.copyFrom (ch, info.startSample, audio, juce::jmin (ch, sourceChannels - 1), (int) pos, n);

    const int stem = listenStem.load();

    if (stem >= 0 && env != nullptr && ! scratch.empty())
    {
        for (int done = 0; done < n;)
        {
            const int chunk = juce::jmin (n - done, (int) scratch.size());
            env->compute ((Label) stem, pos + done, chunk, scratch.data());

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (out.getWritePointer (ch, info.startSample + done), scratch.data(), chunk);

            done += chunk;
        }
    }

    // A seek that arrived during this block wins over the block's advance.
    auto expected = start;
    readPosition.compare_exchange_strong (expected, pos + n);
}

void Player::Source::setNextReadPosition (juce::int64 newPosition)
{
    readPosition.store (newPosition);
}

juce::int64 Player::Source::getNextReadPosition() const
{
    return readPosition.load();
}

juce::int64 Player::Source::getTotalLength() const
{
    const WaitingLock sl (lock);
    return capture != nullptr ? capture->audio.getNumSamples() : 0;
}

bool Player::Source::isLooping() const
{
    return false;
}

void Player::Source::set (std::shared_ptr<const CapturedAudio> newCapture, std::shared_ptr<const GainEnvelope> newEnvelope)
{
    // Only pointers move under the lock; the data they replace is released
    // after it, one swap later.
    {
        const WaitingLock sl (lock);
        std::swap (capture, newCapture);
        std::swap (envelope, newEnvelope);
    }

    retiredCapture = std::move (newCapture);
    retiredEnvelope = std::move (newEnvelope);
}

void Player::Source::setEnvelope (std::shared_ptr<const GainEnvelope> newEnvelope)
{
    {
        const WaitingLock sl (lock);
        std::swap (envelope, newEnvelope);
    }

    retiredEnvelope = std::move (newEnvelope);
}

void Player::Source::releaseRetired() noexcept
{
    retiredCapture.reset();
    retiredEnvelope.reset();
}

//==============================================================================
juce::PropertiesFile::Options Player::settingsOptions()
{
    return Prefs::userFileOptions ("settings");
}

Player::Player()
    : settingsFile (Prefs::openUserFile (settingsOptions()))
{
    // The saved device, without its rate and buffer size: those are the
    // device's own choice each time it opens.
    auto state = settingsFile->getXmlValue (deviceStateKey);

    if (state != nullptr)
    {
        state->removeAttribute ("audioDeviceRate");
        state->removeAttribute ("audioDeviceBufferSize");
    }

    initError = deviceManager.initialise (0, 2, state.get(), true, {}, nullptr);

    if (initError.isNotEmpty())
        initError = deviceManager.initialiseWithDefaultDevices (0, 2);

    sourcePlayer.setSource (&transport);
    deviceManager.addAudioCallback (&sourcePlayer);
    deviceManager.addChangeListener (this);
}

Player::~Player()
{
    deviceManager.removeChangeListener (this);
    transport.stop();
    transport.setSource (nullptr);
    deviceManager.removeAudioCallback (&sourcePlayer);
    sourcePlayer.setSource (nullptr);
    settingsFile.reset();   // writes what is not yet saved
}

void Player::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceState();
}

void Player::saveDeviceState()
{
    if (auto xml = deviceManager.createStateXml())
        settingsFile->setValue (deviceStateKey, xml.get());
    else
        settingsFile->removeValue (deviceStateKey);

    settingsFile->saveIfNeeded();
}

void Player::setCapture (std::shared_ptr<const CapturedAudio> capture)
{
    // Detached first, so the transport never renders the source while it is
    // rebound and prepared.
    transport.stop();
    transport.setSource (nullptr);

    sampleRate = capture != nullptr ? capture->sampleRate : 48000.0;
    length = capture != nullptr ? capture->audio.getNumSamples() : 0;

    const auto rate = sampleRate;
    const bool attach = capture != nullptr;
    source.set (std::move (capture), nullptr);
    // Detached, nothing renders the source: the replaced capture goes now,
    // not at the next capture (until then it would be held unseen, as large
    // as a capture may be).
    source.releaseRetired();
    source.setNextReadPosition (0);

    if (attach)
        transport.setSource (&source, 0, nullptr, rate, 2);
}

void Player::setSegmentation (std::shared_ptr<const Segmentation> segmentation)
{
    std::shared_ptr<const GainEnvelope> env;
    if (segmentation != nullptr)
        env = std::make_shared<const GainEnvelope> (std::move (segmentation));

    source.setEnvelope (std::move (env));
}

void Player::setListen (int stem)
{
    source.listenStem.store (stem);
}

void Player::setGainDb (float dB)
{
    if (std::isnan (dB))
    {
        transport.setGain (0.0f);
        return;
    }

    const float clamped = dB < -36.0f ? -36.0f : juce::jmin (dB, 10.0f);
    transport.setGain (std::pow (10.0f, clamped * 0.05f));
}

void Player::play()
{
    if (length <= 0)
        return;

    if (hasFinished() || position() >= length - 1)
        seek (0);

    transport.start();
}

void Player::toggle()
{
    if (transport.isPlaying())
        transport.stop();
    else
        play();
}

void Player::stop()
{
    transport.stop();
}

void Player::seek (juce::int64 sample)
{
    if (length <= 0)
        return;

    sample = juce::jlimit ((juce::int64) 0, length, sample);

    // The transport flushes its resampler; the exact sample goes to the
    // source itself, since the transport truncates through seconds and does
    // nothing before a device has prepared it.
    if (sampleRate > 0.0)
        transport.setPosition ((double) sample / sampleRate);

    source.setNextReadPosition (sample);
}

juce::int64 Player::position() const
{
    // The source's read position is the transport's position in capture
    // samples, without the round trip through seconds (which reads 0 until a
    // device has prepared the transport).
    return juce::jlimit ((juce::int64) 0, length, source.getNextReadPosition());
}

bool Player::hasFinished() const
{
    // Decided here rather than by the transport, whose end-of-stream test
    // comes one sample late for a source that stops at its length.
    return length <= 0 || source.getNextReadPosition() >= length;
}

bool Player::hasOutputDevice() const
{
    return deviceManager.getCurrentAudioDevice() != nullptr;
}

bool Player::isPlaying() const
{
    return transport.isPlaying();
}

} // namespace tv
