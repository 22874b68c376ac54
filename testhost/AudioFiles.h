#pragma once

// The DAW's side of audio files for the main job: an input read in whole
// windows of 32-bit words (left-justified integers, or float bit patterns for a
// floating-point file), read ahead on a thread of its own; and a WAV file of the
// input's format.

#include "Pipe.h"

#include "tools/io/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace tv::testhost
{

class InputAudio
{
public:
    explicit InputAudio (std::unique_ptr<tv::wav::Reader> reader);

    // Null with a message in error when the file cannot be read as audio or holds less than its header claims.
    static std::unique_ptr<InputAudio> open (const juce::File& file, juce::String& error);

    tv::wav::Format format() const noexcept   { return reader->format(); }
    // NaN and infinite samples met in the windows read so far.
    int64_t nonFiniteSamples() const noexcept     { return reader->nonFiniteSamples(); }
    int64_t firstNonFiniteFrame() const noexcept  { return reader->firstNonFiniteFrame(); }

    bool isFloat() const noexcept       { return reader->usesFloatingPointData; }
    int bits() const noexcept           { return (int) reader->bitsPerSample; }
    int channels() const noexcept       { return (int) reader->numChannels; }
    int64_t length() const noexcept     { return reader->lengthInSamples; }
    double sampleRate() const noexcept  { return reader->sampleRate; }

    // Reads n samples from start into words[c][0..n).
    bool read (int64_t start, int n, std::vector<std::vector<int>>& words);

    // A word as a float in full-scale units (exact for integers of up to 24 bits).
    static float toFloat (int word, bool isFloatData) noexcept
    {
        if (isFloatData)
        {
            float f;
            std::memcpy (&f, &word, sizeof (f));
            return f;
        }
        return (float) ((double) word * (1.0 / 2147483648.0));
    }

    // n words as floats in full-scale units.
    static void toFloats (const int* words, float* out, int n, bool isFloatData) noexcept;

private:
    std::unique_ptr<tv::wav::Reader> reader;
    std::vector<int*> pointers;
};

struct AudioWindow
{
    int64_t start = 0;
    int n = 0;
    bool ok = false;
    std::vector<std::vector<int>> words;
};

// Reads an input's windows in order, a few ahead, on a thread of its own. The
// input belongs to that thread until this object is destroyed.
class ReadAhead
{
public:
    ReadAhead (InputAudio& input, int windowSize);
    ~ReadAhead();

    // The next window; null after the last. Hand each one back with done().
    AudioWindow* next()              { return pipe.receive(); }
    void done (AudioWindow* window)  { pipe.recycle (window); }

private:
    Pipe<AudioWindow> pipe { 4 };
    std::thread thread;
};

class StemWriter
{
public:
    // A WAV file of the input's rate, channels and sample format at file.
    StemWriter (const juce::File& file, const InputAudio& format);

    bool isOpen() const noexcept   { return writer.isOpen(); }
    // Words as InputAudio gives them.
    bool write (const std::vector<const int*>& words, int n);
    // Completes and closes the file; false when anything written was lost.
    bool finish();

private:
    tv::wav::Writer writer;
    bool ok = true;
};

} // namespace tv::testhost
