#pragma once

// A synthetic vocal take written to a WAV file for the whole-process benches:
// phrases of vowels, sibilants, breaths and pauses; a second channel is a
// quieter copy a few samples later, as from a second microphone.

#include "tools/synth/VocalSynth.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bench
{
// channels is 1 or 2; bits 16, 24 or 32 (float). Exits with a message when the
// file cannot be written.
inline void writeTake (const juce::File& file, double minutes, double rate, int bits, int channels)
{
    const auto total = (int64_t) std::llround (minutes * 60.0 * rate);
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }
    stream.release();

    tv::synth::VocalTake::Options options;
    options.sampleRate = rate;
    options.seed = 10;
    tv::synth::VocalTake voice (options);

    constexpr int block = 48000, delay = 7;
    juce::AudioBuffer<float> audio (2, block + delay);
    audio.clear();
    for (int64_t pos = 0; pos < total; pos += block)
    {
        const int n = (int) std::min<int64_t> (block, total - pos);
        float* left = audio.getWritePointer (0, delay);
        voice.render (left, n);
        float* right = audio.getWritePointer (1);
        for (int i = 0; i < n; ++i)
            right[i] = 0.8f * audio.getSample (0, i);   // the left channel, delay samples earlier
        if (! writer->writeFromFloatArrays (std::array<const float*, 2> { left, right }.data(), channels, n))
        {
            std::fprintf (stderr, "writing %s failed\n", file.getFullPathName().toRawUTF8());
            std::exit (1);
        }
        // Keep the last samples for the next block's delayed channel.
        for (int i = 0; i < delay; ++i)
            audio.setSample (0, i, left[n - delay + i]);
    }
}
} // namespace bench
