// Files whose chunks are laid out the way other programs write them, not only
// the way ours does: every one holds the same 16-bit samples and must read as
// them.

#include "tools/cli/AudioInput.h"
#include "tools/io/WavFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace
{
void put (std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((v >> (8 * i)) & 0xff));
}

std::string chunk (const char* id, const std::string& body, bool pad = true)
{
    std::string out (id, 4);
    put (out, (uint32_t) body.size(), 4);
    out += body;
    if (pad && (body.size() & 1) != 0)
        out.push_back ('\0');
    return out;
}

std::string riff (const std::string& chunks)
{
    std::string out ("RIFF");
    put (out, (uint32_t) (4 + chunks.size()), 4);
    return out + "WAVE" + chunks;
}

std::string fmt16 (uint32_t rate)
{
    std::string f;
    put (f, 1, 2);          // PCM
    put (f, 1, 2);          // mono
    put (f, rate, 4);
    put (f, rate * 2, 4);
    put (f, 2, 2);
    put (f, 16, 2);
    return chunk ("fmt ", f);
}

// The same format in the extensible form: tag 0xfffe, and the sample format in
// the first two bytes of the sub-format GUID that follows.
std::string fmtExtensible16 (uint32_t rate)
{
    std::string f;
    put (f, 0xfffe, 2);
    put (f, 1, 2);          // mono
    put (f, rate, 4);
    put (f, rate * 2, 4);
    put (f, 2, 2);
    put (f, 16, 2);
    put (f, 22, 2);         // bytes of the extension
    put (f, 16, 2);         // valid bits
    put (f, 4, 4);          // channel mask: front centre
    put (f, 1, 2);          // PCM
    f += std::string ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    return chunk ("fmt ", f);
}
} // namespace

TEST (WavChunkLayout, ChunksInAnyOrderAndOddChunksWithOrWithoutTheirPadByte)
{
    constexpr int n = 999;
    std::string samples;
    for (int i = 0; i < n; ++i)
        put (samples, (uint32_t) (uint16_t) (int16_t) ((i * 37) % 20000 - 10000), 2);

    const std::string fmt = fmt16 (48000), data = chunk ("data", samples);
    const std::string oddList = chunk ("LIST", "INFOabcde"), oddListUnpadded = chunk ("LIST", "INFOabcde", false);
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        { "plain", riff (fmt + data) },
        { "extensible format", riff (fmtExtensible16 (48000) + data) },
        { "odd chunk padded", riff (fmt + oddList + data) },
        { "odd chunk without its pad byte", riff (fmt + oddListUnpadded + data) },
        { "odd chunk without its pad byte before fmt", riff (oddListUnpadded + fmt + data) },
        { "data before fmt", riff (data + fmt) },
        { "data before fmt, chunks after both", riff (chunk ("JUNK", std::string (28, '\0')) + data + oddList + fmt) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error, warning;
        auto reader = tv::wav::Reader::open (c.bytes.data(), c.bytes.size(), "take.wav", error, warning);
        if (reader == nullptr)
        {
            ADD_FAILURE() << error;
            continue;
        }
        EXPECT_TRUE (warning.isEmpty()) << warning;
        EXPECT_EQ (reader->lengthInSamples, n);
        EXPECT_EQ (reader->sampleRate, 48000.0);

        std::vector<int> words ((size_t) n);
        int* dest[] = { words.data() };
        ASSERT_TRUE (reader->readSamples (dest, 1, 0, 0, n));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (words[(size_t) i] >> 16, (int16_t) ((i * 37) % 20000 - 10000)) << "sample " << i;
    }
}

TEST (WavChunkLayout, ADataChunkLeftAtSizeZeroIsReadForWhatFollowsIt)
{
    // A recorder that stops before completing the header leaves the data
    // chunk's size at 0 with the samples after it; an empty data chunk
    // followed by another chunk holds nothing.
    std::string samples;
    for (int i = 0; i < 1000; ++i)
        put (samples, (uint32_t) (i * 17), 2);
    std::string unfinished = fmt16 (48000) + "data";
    put (unfinished, 0, 4);
    unfinished += samples;

    juce::String error, warning;
    const auto bytes = riff (unfinished);
    auto reader = tv::wav::Reader::open (bytes.data(), bytes.size(), "take.wav", error, warning);
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_EQ (reader->lengthInSamples, 1000);
    EXPECT_EQ (warning, "take.wav claims no samples but holds 1000 (its header was never completed); reading those");
    std::vector<int> words (1000);
    int* dest[] = { words.data() };
    ASSERT_TRUE (reader->readSamples (dest, 1, 0, 0, 1000));
    EXPECT_EQ (words[999] >> 16, 999 * 17);

    const auto empty = riff (fmt16 (48000) + chunk ("data", "") + chunk ("LIST", "INFOabcd"));
    EXPECT_EQ (tv::wav::Reader::open (empty.data(), empty.size(), "take.wav", error, warning), nullptr);
    EXPECT_EQ (error, "take.wav holds no audio samples");
}

// A take of more than 4 GB cannot say its size in a WAV header: writers let the
// data chunk's size wrap round or stop it at the largest 32-bit value. Its
// samples run to the end of the file, so it is read to its end with a warning
// and then refused as longer than a capture may be, never read as its first
// part. The files are sparse: only the header and the last samples take room.
TEST (WavChunkLayout, AFileOverFourGigabytesIsReadToItsEndWhateverItsHeaderSays)
{
    constexpr int64_t dataBytes = ((int64_t) 1 << 32) + 2 * 1000 * 1000;   // 16-bit mono: 2,148,483,648 samples
    constexpr int64_t frames = dataBytes / 2;
    const std::string last = { 0x34, 0x12, (char) 0xcc, (char) 0xed };     // 0x1234 and -0x1234

    struct Case { const char* name; uint32_t claimedBytes; bool chunkAfterClaim; int64_t expectedFrames; const char* warning; };
    const Case cases[] = {
        { "size wrapped round", (uint32_t) dataBytes, false, frames,
          "take.wav claims 1000000 samples but holds 2148483648 (more than the 4 GB a WAV header can count); reading those" },
        { "size stopped at the largest", 0xffffffffu, false, frames,
          "take.wav claims 2147483647 samples but holds 2148483648 (more than the 4 GB a WAV header can count); reading those" },
        { "a chunk after the claimed data", 0xfffffffeu, true, 0x7fffffff, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile temp (".wav");
        const auto file = temp.getFile();
        std::string header = fmt16 (48000) + "data";
        put (header, c.claimedBytes, 4);
        const auto bytes = riff (header);
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk() && out.write (bytes.data(), bytes.size()));
        }
        const int64_t dataStart = (int64_t) bytes.size();
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), dataStart + dataBytes), 0);
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            if (c.chunkAfterClaim)
            {
                const auto junk = chunk ("JUNK", std::string ((size_t) (dataBytes - c.claimedBytes - 8), '\0'));
                ASSERT_TRUE (out.setPosition (dataStart + c.claimedBytes) && out.write (junk.data(), junk.size()));
            }
            else
            {
                ASSERT_TRUE (out.setPosition (dataStart + dataBytes - 4) && out.write (last.data(), 4));
            }
        }
        ASSERT_EQ (file.getSize(), dataStart + dataBytes);

        juce::String error, warning;
        auto reader = tv::wav::Reader::open (file, "take.wav", error, warning);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, c.expectedFrames);
        EXPECT_EQ (warning.toStdString(), std::string (c.warning));
        if (c.chunkAfterClaim)
            continue;

        std::vector<int> words (2);
        int* dest[] = { words.data() };
        ASSERT_TRUE (reader->readSamples (dest, 1, 0, frames - 2, 2));
        EXPECT_EQ (words[0] >> 16, 0x1234);
        EXPECT_EQ (words[1] >> 16, -0x1234);

        // The commands refuse it in the session's words.
        tv::cli::AudioInput input;
        std::string refusal;
        EXPECT_FALSE (tv::cli::openAudio (file.getFullPathName().toStdString(), input, refusal));
        EXPECT_NE (refusal.find ("Selection too long to capture: keep it under 60 minutes."), std::string::npos) << refusal;
    }
}
