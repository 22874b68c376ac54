#pragma once

// A vocal-like take made from a few simple models, for the demo take and the
// benchmarks: phrases of vowels (a glottal pulse train through four formant
// resonators, with pitch drift, vibrato and jitter), sibilants (noise bursts
// through a high resonance), soft breaths between phrases (broad-band noise
// through wide vowel-like resonances) and a low noise floor.
//
// Everything follows from the seed: the same options give the same samples.
// The take is endless; render() continues it block by block.

#include <cstdint>
#include <vector>

namespace tv::synth
{

// Small deterministic generator (xorshift64*), identical on every platform.
class Random
{
public:
    explicit Random (uint64_t seed) noexcept : state (seed * 0x9E3779B97F4A7C15ull + 1u) {}

    uint32_t next() noexcept;
    float uniform() noexcept;                          // [0, 1)
    float bipolar() noexcept   { return 2.0f * uniform() - 1.0f; }
    float range (float lo, float hi) noexcept   { return lo + (hi - lo) * uniform(); }
    bool chance (float p) noexcept   { return uniform() < p; }

private:
    uint64_t state;
};

// Two-pole resonator: unit gain at its centre frequency, or (for formants in
// a cascade) unit gain at 0 Hz, so that a narrow formant rises well above it.
struct Resonator
{
    void set (double sampleRate, double centreHz, double bandwidthHz, bool unitGainAtZero = false) noexcept;
    float process (float x) noexcept;

    float gain = 0.0f, a1 = 0.0f, a2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

class VocalTake
{
public:
    struct Options
    {
        double sampleRate = 48000.0;
        uint64_t seed = 1;
        float noiseFloorDb = -78.0f;   // continuous background noise, dBFS
        float voiceScale = 1.0f;       // formant scaling: 1 a low voice, about 1.2 a high one
        float pitchHz = 130.0f;        // mean fundamental
    };

    explicit VocalTake (const Options& options);

    void render (float* out, int numSamples);

    // The kind of sound a planned event plays.
    enum class Sound { silence, vowel, sibilant, breath };

private:
    struct Event
    {
        Sound sound = Sound::silence;
        int64_t length = 1;            // samples
        int vowel = 0;                 // index into the vowel table
        float levelDb = -12.0f;
        float f0Start = 130.0f, f0End = 130.0f;
        float centreHz = 6500.0f;      // sibilant resonance
        bool vibrato = false;
    };

    void planPhrase();
    void planPause();
    void startNextEvent();
    float nextSample();

    Options options;
    Random random;
    std::vector<Event> plan;           // events still to come, next one last
    Event current;
    int64_t position = 0;              // sample within the current event

    // Voice source and vocal tract.
    double glottalPhase = 0.0;
    float previousFlow = 0.0f, previousAir = 0.0f;
    float jitter = 0.0f;
    double vibratoPhase = 0.0;
    float formantHz[4] {}, formantTargetHz[4] {};
    Resonator formants[4];
    int formantUpdateCountdown = 0;
    float voicedLevel = 0.0f;          // smoothed linear level of the voice

    Resonator sibilantTract, breathTract[3];
    float previousHiss = 0.0f;
    float noiseLevel = 0.0f;
};

} // namespace tv::synth
