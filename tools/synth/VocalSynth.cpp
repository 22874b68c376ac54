/*
 * Synthesises a vocal-like take one sample at a time. VocalTake keeps a plan of events (a pause,
 * often with a breath, then a phrase of vowel syllables with sibilants) and refills it whenever it
 * runs empty. startNextEvent pops the next event and sets up its filters. nextSample mixes a
 * glottal pulse source through four cascaded formant resonators, differenced noise for sibilants,
 * resonated noise for breaths and a noise floor. The draws come from the member random, seeded
 * from options.seed, and all state lives in members, so successive render calls continue one take.
 */
#include "tools/synth/VocalSynth.h"

#include <algorithm>
#include <cmath>

namespace tv::synth
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Formant frequencies (Hz) of five vowels for a low voice: a, e, i, o, u.
constexpr float kVowels[5][4] = {
    { 730, 1090, 2440, 3400 },
    { 530, 1840, 2480, 3500 },
    { 270, 2290, 3010, 3700 },
    { 570, 840, 2410, 3400 },
    { 300, 870, 2240, 3300 },
};
// One bandwidth for each of the four formants, scaled by voiceScale.
constexpr float kBandwidths[4] = { 80, 100, 130, 180 };

float dbToGain (float db)   { return std::pow (10.0f, db / 20.0f); }

// Raised-cosine fade over the first and last samples of an event.
float edgeEnvelope (int64_t pos, int64_t length, int64_t rise, int64_t fall)
{
    // The rise and fall multiply, so an event shorter than rise + fall is faded by both at once.
    float g = 1.0f;
    if (pos < rise)
        g *= 0.5f - 0.5f * (float) std::cos (kPi * (double) pos / (double) rise);
    // length − pos is the number of samples left, so the last sample gets the smallest gain.
    if (length - pos < fall)
        g *= 0.5f - 0.5f * (float) std::cos (kPi * (double) (length - pos) / (double) fall);
    return g;
}

// At least one sample, so that no event has zero length and pos / len in nextSample never divides
// by zero.
int64_t toSamples (double seconds, double rate)   { return std::max<int64_t> (1, (int64_t) (seconds * rate)); }
} // namespace

// Shift-and-xor steps update the 64-bit state; the multiply scrambles it and the upper 32 bits are
// returned.
uint32_t Random::next() noexcept
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (uint32_t) ((state * 0x2545F4914F6CDD1Dull) >> 32);
}

float Random::uniform() noexcept
{
    // The top 24 bits over 2^24 give [0, 1) in steps a float holds exactly.
    return (float) (next() >> 8) / 16777216.0f;
}

void Resonator::set (double sampleRate, double centreHz, double bandwidthHz, bool unitGainAtZero) noexcept
{
    // The centre is capped at 0.45 × sampleRate (7200 Hz at 16 kHz) so the pole angle stays below
    // Nyquist. At 48 kHz a 100 Hz bandwidth gives r = exp(−π·100/48000) ≈ 0.9935.
    const double f = std::min (centreHz, 0.45 * sampleRate);
    const double r = std::exp (-kPi * bandwidthHz / sampleRate);
    const double theta = 2.0 * kPi * f / sampleRate;
    a1 = (float) (-2.0 * r * std::cos (theta));
    a2 = (float) (r * r);
    if (unitGainAtZero)
    {
        // 1 + a1 + a2 is the denominator at zero frequency, so the filter's DC gain is 1; the
        // formants use this.
        gain = 1.0f + a1 + a2;
        return;
    }
    // Unit gain at the centre: the magnitude of the denominator there.
    const double re = 1.0 + a1 * std::cos (theta) + a2 * std::cos (2.0 * theta);
    const double im = -a1 * std::sin (theta) - a2 * std::sin (2.0 * theta);
    gain = (float) std::sqrt (re * re + im * im);
}

float Resonator::process (float x) noexcept
{
    // Feedback on the last two outputs, which y1 and y2 carry between calls.
    const float y = gain * x - a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
}

//==============================================================================
VocalTake::VocalTake (const Options& o) : options (o), random (o.seed)
{
    // The formants start on the first vowel, so the first vowel glides from there.
    for (int k = 0; k < 4; ++k)
        formantHz[k] = formantTargetHz[k] = kVowels[0][k] * options.voiceScale;

    // Open with a little room tone and a breath before the first phrase.
    Event lead;
    // A 0.25 s lead with Event's default sound. When it ends, the empty plan makes startNextEvent
    // plan the first pause and phrase.
    lead.length = (int64_t) (0.25 * options.sampleRate);
    current = lead;
}

// A gap of 80–220 ms and, 85% of the time, a breath of 250–600 ms at −46 to −38 dB followed by
// another gap of 60–200 ms. Events are pushed in time order.
void VocalTake::planPause()
{
    const double fs = options.sampleRate;
    Event gap;
    gap.length = toSamples (random.range (0.08f, 0.22f), fs);
    plan.push_back (gap);

    if (random.chance (0.85f))
    {
        Event breath;
        breath.sound = Sound::breath;
        breath.length = toSamples (random.range (0.25f, 0.6f), fs);
        breath.levelDb = random.range (-46.0f, -38.0f);
        plan.push_back (breath);

        Event after;
        after.length = toSamples (random.range (0.06f, 0.2f), fs);
        plan.push_back (after);
    }
}

void VocalTake::planPhrase()
{
    const double fs = options.sampleRate;
    // The phrase level is −16 to −10 dB; the start pitch is 0.9–1.15 × pitchHz (112.5–143.75 Hz
    // for 125 Hz); 3 to 7 syllables, since uniform() < 1.
    const float phraseLevel = random.range (-16.0f, -10.0f);
    float f0 = options.pitchHz * random.range (0.9f, 1.15f);
    const int syllables = 3 + (int) (random.uniform() * 5.0f);

    // Sibilants sit 3–10 dB below the phrase; 75% are centred at 5.5–8 kHz and the rest at 2.8–4
    // kHz.
    auto sibilant = [&] (float minS, float maxS)
    {
        Event s;
        s.sound = Sound::sibilant;
        s.length = toSamples (random.range (minS, maxS), fs);
        s.levelDb = phraseLevel + random.range (-10.0f, -3.0f);
        s.centreHz = random.chance (0.75f) ? random.range (5500.0f, 8000.0f)     // "s"
                                           : random.range (2800.0f, 4000.0f);    // "sh"
        return s;
    };

    for (int i = 0; i < syllables; ++i)
    {
        // About 35% of syllables are preceded by a sibilant.
        if (random.chance (0.35f))
            plan.push_back (sibilant (0.07f, 0.16f));

        Event v;
        v.sound = Sound::vowel;
        v.length = toSamples (random.range (0.14f, 0.38f), fs);
        // uniform() < 1 keeps the index in 0..4, inside kVowels.
        v.vowel = (int) (random.uniform() * 5.0f);
        v.levelDb = phraseLevel + random.range (-3.0f, 1.0f);
        v.f0Start = f0;
        // Pitches chain: each vowel ends where the next starts. The last falls by 10–20%; the
        // others move between −5% and +6%.
        f0 *= i == syllables - 1 ? random.range (0.8f, 0.9f) : random.range (0.95f, 1.06f);
        v.f0End = f0;
        // Only vowels longer than 250 ms get vibrato.
        v.vibrato = v.length > (int64_t) (0.25 * fs);
        plan.push_back (v);
    }

    // A phrase ends on a sibilant 40% of the time.
    if (random.chance (0.4f))
        plan.push_back (sibilant (0.1f, 0.22f));
}

void VocalTake::startNextEvent()
{
    if (plan.empty())
    {
        // Plans are consumed from the back: put the phrase first in time.
        planPause();
        planPhrase();
        // After the reversal the events pop in the order they were pushed.
        std::reverse (plan.begin(), plan.end());
    }

    current = plan.back();
    plan.pop_back();
    position = 0;

    const double fs = options.sampleRate;
    // New formant targets spread ±5% around the vowel; nextSample glides toward them rather than
    // jumping. The sibilant bandwidth is 35% of its centre (2450 Hz at 7 kHz).
    if (current.sound == Sound::vowel)
        for (int k = 0; k < 4; ++k)
            formantTargetHz[k] = kVowels[current.vowel][k] * options.voiceScale * random.range (0.95f, 1.05f);
    else if (current.sound == Sound::sibilant)
        sibilantTract.set (fs, current.centreHz, current.centreHz * 0.35);
    else if (current.sound == Sound::breath)
    {
        const float shift = random.range (0.85f, 1.2f) * options.voiceScale;
        breathTract[0].set (fs, 550.0 * shift, 500.0);
        breathTract[1].set (fs, 1500.0 * shift, 700.0);
        breathTract[2].set (fs, 2600.0 * shift, 900.0);
    }
}

float VocalTake::nextSample()
{
    // Switching before reading keeps pos below len.
    if (position >= current.length)
        startNextEvent();

    const double fs = options.sampleRate;
    const int64_t pos = position++;
    const int64_t len = current.length;
    // Milliseconds to samples, at least 1, so edgeEnvelope never divides by zero; ms(25) at 48 kHz
    // is 1200.
    const auto ms = [fs] (double v) { return std::max<int64_t> (1, (int64_t) (v * 0.001 * fs)); };

    // Voice: the level follows the event smoothly, so syllables join.
    float targetVoice = 0.0f;
    if (current.sound == Sound::vowel)
        targetVoice = dbToGain (current.levelDb) * edgeEnvelope (pos, len, ms (25), ms (35));
    // One-pole smoothing with a 4 ms time constant, so the voice level keeps decaying after a
    // vowel ends.
    voicedLevel += (targetVoice - voicedLevel) * (float) (1.0 - std::exp (-1.0 / (0.004 * fs)));

    float out = 0.0f;
    // Outside a vowel, the voice runs only while its level is above 1e−5 (−100 dB); otherwise the
    // glottal, vibrato and jitter phases stay frozen.
    if (voicedLevel > 1.0e-5f || current.sound == Sound::vowel)
    {
        const double t = (double) pos / (double) len;
        // The pitch glides linearly from f0Start to f0End over a vowel.
        double f0 = current.sound == Sound::vowel ? current.f0Start + (current.f0End - current.f0Start) * t
                                                  : options.pitchHz;
        // Smoothed random jitter of about ±1%, plus ±1.2% vibrato at 5.3 Hz on long vowels.
        jitter += (random.bipolar() * 0.01f - jitter) * 0.05f;
        vibratoPhase += 2.0 * kPi * 5.3 / fs;
        f0 *= 1.0 + jitter + (current.vibrato ? 0.012 * std::sin (vibratoPhase) : 0.0);

        glottalPhase += f0 / fs;
        // Keeps the glottal phase in [0, 1).
        glottalPhase -= std::floor (glottalPhase);
        // The flow rises over 42% of a period, falls over 16% and stays closed for the rest.
        const double p = glottalPhase, open = 0.42, closing = 0.16;
        float flow = 0.0f;
        if (p < open)
            flow = (float) (0.5 - 0.5 * std::cos (kPi * p / open));
        else if (p < open + closing)
            flow = (float) std::cos (0.5 * kPi * (p - open) / closing);
        // Flow derivative (the radiated source), scaled to be independent of
        // the pitch and the sample rate, plus a little aspiration.
        const float source = (flow - previousFlow) * (float) (fs / f0) * 0.15f + 0.01f * random.bipolar();
        previousFlow = flow;

        // The formants are recomputed every 32 samples. k is each update's step toward a 30 ms
        // time constant: 1 − exp(−32/1440) ≈ 0.022 at 48 kHz.
        if (--formantUpdateCountdown <= 0)
        {
            formantUpdateCountdown = 32;
            const auto k = (float) (1.0 - std::exp (-32.0 / (0.03 * fs)));
            for (int i = 0; i < 4; ++i)
            {
                formantHz[i] += (formantTargetHz[i] - formantHz[i]) * k;
                formants[i].set (fs, formantHz[i], kBandwidths[i] * options.voiceScale, true);
            }
        }

        // The four resonators in series.
        float v = source;
        for (auto& f : formants)
            v = f.process (v);

        // Air through the glottis while it is open: the voice's energy above
        // the formants (real voices keep some up to 10 kHz and more).
        const float noise = random.bipolar();
        // Differenced noise, louder while the glottis is open (0.2 + flow).
        const float air = (noise - previousAir) * (0.2f + flow);
        previousAir = noise;
        out += (v * 0.5f + air * 0.02f) * voicedLevel;
    }

    if (current.sound == Sound::sibilant)
    {
        const float env = edgeEnvelope (pos, len, ms (20), ms (30));
        // The resonance, tilted upwards so that little remains below 2 kHz.
        const float resonance = sibilantTract.process (random.bipolar());
        // The first difference removes most of the low end.
        const float hiss = resonance - previousHiss;
        previousHiss = resonance;
        out += hiss * dbToGain (current.levelDb) * env * 2.5f;
    }
    else if (current.sound == Sound::breath)
    {
        const double t = (double) pos / (double) len;
        // The breath envelope is sin² over the event, with a 15% flutter of 7 cycles.
        const auto env = (float) (std::pow (std::sin (kPi * t), 2.0) * (1.0 + 0.15 * std::sin (2.0 * kPi * 7.0 * t)));
        const float n = random.bipolar();
        // The three resonances are weighted 1, 0.7 and 0.5, plus 15% of the raw noise.
        const float shaped = breathTract[0].process (n) + 0.7f * breathTract[1].process (n)
                           + 0.5f * breathTract[2].process (n) + 0.15f * n;
        out += shaped * dbToGain (current.levelDb) * env * 1.5f;
    }

    out += random.bipolar() * dbToGain (options.noiseFloorDb) * 1.7320508f;
    return out;
}

void VocalTake::render (float* out, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = nextSample();
}

} // namespace tv::synth
