// Writes the demo take: 10 seconds of a synthetic vocal (phrases with
// sibilants, breaths between them), 48 kHz mono 24-bit, peaks at -3 dBFS.
// The committed resources/demo/demo_take.wav is this program's output:
//
//   talvero-make-demo-take resources/demo/demo_take.wav

#include "tools/synth/VocalSynth.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: talvero-make-demo-take <out.wav>\n";
        return 2;
    }

    constexpr double rate = 48000.0;
    constexpr int length = 10 * 48000;

    tv::synth::VocalTake::Options options;
    options.sampleRate = rate;
    options.seed = 2024;
    options.pitchHz = 125.0f;
    options.noiseFloorDb = -80.0f;
    tv::synth::VocalTake take (options);

    juce::AudioBuffer<float> audio (1, length);
    float* x = audio.getWritePointer (0);
    take.render (x, length);

    // Short fades at both ends, then the peak to -3 dBFS.
    const int fade = 480;
    for (int i = 0; i < fade; ++i)
    {
        const auto g = (float) i / (float) fade;
        x[i] *= g;
        x[length - 1 - i] *= g;
    }
    const float peak = audio.getMagnitude (0, 0, length);
    if (peak > 0.0f)
        audio.applyGain (std::pow (10.0f, -3.0f / 20.0f) / peak);

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    out.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (out);
    if (! stream->openedOk())
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "cannot create a WAV writer\n";
        return 1;
    }
    stream.release();   // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, length))
    {
        std::cerr << "writing " << out.getFullPathName() << " failed\n";
        return 1;
    }
    writer.reset();
    std::cout << "wrote " << out.getFullPathName() << "\n";
    return 0;
}
