#pragma once

// A synthetic analysed vocal take for tests and benchmarks: phrases of voice with
// ess sounds, breaths between phrases and quiet pauses, with detector scores,
// levels, periodicity, a high-frequency ratio per millisecond and embeddings that
// cluster by sound class, the way the trained detector's do. Deterministic for a
// given seed.

#include "engine/Calibration.h"
#include "engine/Types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tvtest
{

struct SyntheticTake
{
    tv::AnalysisResult analysis;
    std::vector<tv::Label> truth;   // the sound class of every frame (VOICE also for pauses)
};

// Analysis of a take of the given length at 48 kHz (frame size 1024, hop 256).
inline SyntheticTake makeSyntheticTake (double seconds, uint32_t seed)
{
    SyntheticTake take;
    auto& a = take.analysis;
    a.sampleRate = 48000.0;
    a.frameSize = 1024;
    a.hop = 256;
    a.samplesPerBlock = 48;
    a.numSamples = (int64_t) std::llround (seconds * a.sampleRate);
    a.voiceLevelDb = -22.0f;
    a.noiseFloorDb = -68.0f;

    const int64_t numFrames = a.numSamples < a.frameSize ? (a.numSamples > 0 ? 1 : 0)
                                                          : (a.numSamples - a.frameSize) / a.hop + 2;
    std::mt19937 rng (seed);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> uniform;

    // One centre per sound class (voice, ess, breath, pause) in embedding space.
    float centres[4][tv::FrameFeatures::embeddingSize];
    for (auto& c : centres)
        for (float& v : c)
            v = gauss (rng);

    enum Sound { voice, ess, breath, pause };
    const auto framesFor = [] (float ms) { return std::max (1, (int) std::lround (ms * 0.1875f)); };

    a.frames.resize ((size_t) numFrames);
    take.truth.assign ((size_t) numFrames, tv::Label::VOICE);

    int64_t f = 0;
    Sound sound = pause;
    while (f < numFrames)
    {
        // Next sound and its length: phrases hold ess sounds; breaths and pauses
        // lie between phrases.
        int length = 0;
        const float pick = uniform (rng);
        switch (sound)
        {
            case voice:  sound = pick < 0.55f ? ess : (pick < 0.85f ? breath : pause); break;
            case ess:    sound = pick < 0.7f ? voice : (pick < 0.9f ? breath : pause); break;
            case breath: sound = pick < 0.85f ? voice : pause; break;
            case pause:  sound = pick < 0.6f ? breath : voice; break;
        }
        switch (sound)
        {
            case voice:  length = framesFor (200.0f + 1800.0f * uniform (rng)); break;
            case ess:    length = framesFor (40.0f + 140.0f * uniform (rng)); break;
            case breath: length = framesFor (200.0f + 450.0f * uniform (rng)); break;
            case pause:  length = framesFor (100.0f + 900.0f * uniform (rng)); break;
        }

        // A sound that the detector finds hard: scores near the threshold.
        const bool faint = uniform (rng) < 0.15f;

        for (int i = 0; i < length && f < numFrames; ++i, ++f)
        {
            auto& fr = a.frames[(size_t) f];
            const float wobble = gauss (rng);
            const float levels[] = { -24.0f, -34.0f, -44.0f, -72.0f };
            fr.energyDb = levels[sound] + 3.0f * wobble;
            fr.periodicity = sound == voice ? 0.8f + 0.1f * uniform (rng) : 0.2f * uniform (rng);
            fr.cepstralPeak = sound == voice ? 4.0f + 2.0f * uniform (rng) : 1.0f + uniform (rng);
            fr.hfRatioDb = sound == ess ? 6.0f : -12.0f;
            fr.centroidHz = sound == ess ? 6000.0f : 1500.0f;
            fr.flatness = sound == voice ? 0.1f : 0.5f;

            const auto score = [&] (bool match)
            {
                const float mean = match ? (faint ? 1.2f : 3.0f) : -3.5f;
                return 1.0f / (1.0f + std::exp (-(mean + 1.2f * gauss (rng))));
            };
            fr.essScore = score (sound == ess);
            fr.breathScore = score (sound == breath);

            for (int k = 0; k < tv::FrameFeatures::embeddingSize; ++k)
                fr.embedding[k] = centres[sound][k] + 0.7f * gauss (rng);

            take.truth[(size_t) f] = sound == ess ? tv::Label::ESS : (sound == breath ? tv::Label::BREATH : tv::Label::VOICE);
        }
    }

    // High-frequency share per millisecond: strong inside ess sounds.
    const int64_t numBlocks = (a.numSamples + a.samplesPerBlock - 1) / a.samplesPerBlock;
    a.hfRatio.resize ((size_t) numBlocks);
    for (int64_t b = 0; b < numBlocks; ++b)
    {
        const int64_t frame = std::min<int64_t> (numFrames - 1, std::max<int64_t> (0, (b * a.samplesPerBlock - a.frameSize / 2) / a.hop));
        const bool essy = numFrames > 0 && take.truth[(size_t) frame] == tv::Label::ESS;
        a.hfRatio[(size_t) b] = (essy ? 0.7f : 0.1f) + 0.05f * uniform (rng);
    }

    return take;
}

// Taught examples made from the take's own frames: the statistics of random
// stretches of the given class, as LEARN would make them.
inline std::vector<tv::Example> examplesFromTake (const SyntheticTake& take, int count, uint32_t seed)
{
    std::vector<tv::Example> examples;
    std::mt19937 rng (seed);
    const auto& a = take.analysis;
    const tv::Label classes[] = { tv::Label::ESS, tv::Label::BREATH, tv::Label::VOICE };
    const int64_t numFrames = (int64_t) a.frames.size();

    for (int tries = 0; (int) examples.size() < count && tries < 100 * count + 100; ++tries)
    {
        const tv::Label wanted = classes[examples.size() % 3];
        const int64_t f = std::uniform_int_distribution<int64_t> (0, std::max<int64_t> (0, numFrames - 1)) (rng);
        if (numFrames == 0 || take.truth[(size_t) f] != wanted)
            continue;

        int64_t end = f;
        while (end < numFrames && take.truth[(size_t) end] == wanted && end - f < 20)
            ++end;

        const int64_t start = f * a.hop + a.frameSize / 2;
        const auto stats = tv::Calibration::statsFor (a, start, end * a.hop + a.frameSize / 2);
        if (stats.frameCount >= 2)
            examples.push_back ({ wanted, stats });
    }
    return examples;
}

} // namespace tvtest
