#pragma once

// The WAV files that the main job and talvero-cli read and write.
//
// The reader walks the file's chunks itself and decodes 8-bit unsigned, 16-,
// 24- and 32-bit integer and 32-bit float samples (plain or "extensible"
// headers). Whatever else a header claims is refused with a message that names
// it (a 12-bit file, a 64-bit float one, 65535 channels), never decoded into
// garbage. A header that claims more data than the file holds (a cut-off copy,
// a streaming writer's placeholder size) is read for what is there, with a
// warning. The reader is a juce::AudioFormatReader, so everything built on JUCE's
// readers keeps working; its lengthInSamples is what the file really holds.
//
// The writer writes the same formats: 32-bit integer stays 32-bit integer
// (JUCE's WAV writer turns 32 bits into float). It writes straight to the file
// descriptor, so every write is checked, and so is the close.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tv::wav
{

// More channels than this is not a take (a damaged header reads 65535).
constexpr int maxChannels = 64;

struct Format
{
    double sampleRate = 48000.0;
    int channels = 1;
    int bits = 24;          // 8, 16, 24 or 32
    bool isFloat = false;   // 32-bit IEEE float
};

class Reader final : public juce::AudioFormatReader
{
public:
    // Opens a WAV file, or the bytes in memory (which must outlive the reader).
    // Null with a message for the user in error. warning is set when the header
    // claims more than the file holds. name is how messages call the input.
    static std::unique_ptr<Reader> open (const juce::File& file, const juce::String& name, juce::String& error,
                                         juce::String& warning);
    static std::unique_ptr<Reader> open (const void* data, size_t size, const juce::String& name,
                                         juce::String& error, juce::String& warning);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    Format format() const noexcept;
    int64_t claimedLength() const noexcept   { return claimed; }

    // Float samples that are NaN or infinite, counted over the frames read so far
    // (each frame once, however often it is read).
    int64_t nonFiniteSamples() const noexcept   { return nonFinite; }
    int64_t firstNonFiniteFrame() const noexcept   { return firstNonFinite; }

private:
    explicit Reader (juce::InputStream* stream);
    static std::unique_ptr<Reader> open (std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                                         juce::String& error, juce::String& warning);

    int64_t dataStart = 0, claimed = 0;
    int bytesPerSample = 0;
    std::vector<char> bytes;
    int64_t scannedTo = 0, nonFinite = 0, firstNonFinite = -1;
};

// Reads a written WAV file's header back: an error text when the file does not
// hold `frames` frames of `channels` channels completely (a write that was lost
// at the end leaves the header claiming more than the file holds).
juce::String checkComplete (const juce::File& file, int64_t frames, int channels);

// The message when a take holds no sample at all, the same wherever it is read.
juce::String noSamplesText (const juce::String& name);

// The message refusing a take with NaN or infinite samples: how many and where
// the first one lies.
juce::String nonFiniteText (const juce::String& name, int64_t count, int64_t firstFrame, double sampleRate);

// Writes a WAV file of a format. Samples arrive as 32-bit words: left-justified
// integers for an integer format (the top `bits` bits are written), float bit
// patterns for float. The sizes in the header are filled in by close().
class Writer
{
public:
    Writer (const juce::File& file, const Format& format);
    ~Writer();

    bool isOpen() const noexcept   { return fd >= 0; }
    bool write (const int* const* words, int n);
    bool writeFloats (const float* const* samples, int n);   // float formats only
    // Fills in the header, flushes and closes. False when anything written was
    // lost (a full disk, a file size limit): the file is then incomplete.
    bool close();

    Writer (const Writer&) = delete;
    Writer& operator= (const Writer&) = delete;

private:
    bool writeHeader (uint64_t dataBytes);
    // At position, or at the current end when position is negative.
    bool writeAll (const char* p, size_t n, int64_t position);

    Format format;
    int fd = -1;
    std::vector<char> bytes;
    uint64_t dataBytes = 0;
    bool ok = true;
};

} // namespace tv::wav
