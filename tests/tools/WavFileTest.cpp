// The shared WAV writer against JUCE's reader (files other programs can read,
// 32-bit integer kept integer) and against our reader (every word back).

#include "ScratchFolder.h"
#include "tools/io/WavFile.h"

#include <gtest/gtest.h>

namespace
{
struct WavFile : tvtest::ScratchFolderTest
{
};
} // namespace

TEST_F (WavFile, EveryFormatIsWrittenAsItsOwnAndReadsBackWordForWord)
{
    const tv::wav::Format formats[] = { { 44100.0, 2, 8, false }, { 48000.0, 1, 16, false }, { 96000.0, 3, 24, false },
                                        { 48000.0, 2, 32, false }, { 22050.0, 2, 32, true } };
    for (const auto& f : formats)
    {
        SCOPED_TRACE (juce::String (f.bits) + (f.isFloat ? " float" : " int") + ", " + juce::String (f.channels) + " channels");
        // Words the format holds exactly: the top `bits` bits of a left-justified integer, or floats.
        const int n = 1001;   // odd, so 8-bit and 24-bit mono-or-odd data need the pad byte
        std::vector<std::vector<int>> words ((size_t) f.channels, std::vector<int> ((size_t) n));
        juce::Random random (11);
        for (auto& channel : words)
            for (auto& w : channel)
            {
                if (f.isFloat)
                {
                    const float v = random.nextFloat() * 2.0f - 1.0f;
                    std::memcpy (&w, &v, sizeof (v));
                }
                else
                    w = (int) ((uint32_t) random.nextInt() & (0xffffffffu << (32 - f.bits)));
            }
        words[0][0] = f.isFloat ? 0 : (int) 0x80000000u;   // the most negative step
        std::vector<const int*> pointers;
        for (auto& channel : words)
            pointers.push_back (channel.data());

        const auto file = folder.getChildFile ("x.wav");
        tv::wav::Writer writer (file, f);
        ASSERT_TRUE (writer.isOpen());
        ASSERT_TRUE (writer.write (pointers.data(), 600));
        ASSERT_TRUE (writer.write (pointers.data(), 0));
        std::vector<const int*> rest;
        for (auto* p : pointers)
            rest.push_back (p + 600);
        ASSERT_TRUE (writer.write (rest.data(), n - 600));
        ASSERT_TRUE (writer.close());

        // The header's sizes: the data chunk's without its pad byte, the RIFF
        // chunk's of everything after its own size field, the pad byte included.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* b = static_cast<const unsigned char*> (bytes.getData());
        const auto le32 = [b] (size_t at) {
            return (size_t) b[at] | ((size_t) b[at + 1] << 8) | ((size_t) b[at + 2] << 16) | ((size_t) b[at + 3] << 24);
        };
        const size_t dataBytes = (size_t) n * (size_t) f.channels * (size_t) (f.bits / 8);
        ASSERT_EQ (bytes.getSize(), 44 + dataBytes + (dataBytes & 1));
        EXPECT_EQ (le32 (40), dataBytes);
        EXPECT_EQ (le32 (4), bytes.getSize() - 8);
        // The bytes per second and per frame, which other programs check
        // against the channels and the sample size.
        const size_t frameBytes = (size_t) f.channels * (size_t) (f.bits / 8);
        EXPECT_EQ (le32 (28), (size_t) f.sampleRate * frameBytes);
        EXPECT_EQ (le32 (32) & 0xffff, frameBytes);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> juceReader (wav.createReaderFor (new juce::FileInputStream (file), true));
        juce::String error, warning;
        auto ours = tv::wav::Reader::open (file, "x.wav", error, warning);
        ASSERT_NE (juceReader, nullptr);
        ASSERT_NE (ours, nullptr) << error;
        EXPECT_TRUE (warning.isEmpty()) << warning;
        for (juce::AudioFormatReader* r : { juceReader.get(), static_cast<juce::AudioFormatReader*> (ours.get()) })
        {
            EXPECT_EQ (r->sampleRate, f.sampleRate);
            EXPECT_EQ ((int) r->numChannels, f.channels);
            EXPECT_EQ ((int) r->bitsPerSample, f.bits);
            EXPECT_EQ (r->usesFloatingPointData, f.isFloat);
            ASSERT_EQ (r->lengthInSamples, n);
            std::vector<std::vector<int>> back ((size_t) f.channels, std::vector<int> ((size_t) n));
            std::vector<int*> dest;
            for (auto& channel : back)
                dest.push_back (channel.data());
            ASSERT_TRUE (r->read (dest.data(), f.channels, 0, n, false));
            EXPECT_EQ (back, words) << r->getFormatName();
        }
    }
}

TEST_F (WavFile, AWriterRefusesFormatsItCannotWrite)
{
    for (const tv::wav::Format f : { tv::wav::Format { 48000.0, 0, 16, false }, tv::wav::Format { 48000.0, 65, 16, false },
                                     tv::wav::Format { 48000.0, 1, 12, false }, tv::wav::Format { 48000.0, 1, 24, true } })
    {
        tv::wav::Writer writer (folder.getChildFile ("x.wav"), f);
        EXPECT_FALSE (writer.isOpen());
        EXPECT_FALSE (writer.close());
    }
    EXPECT_FALSE (folder.getChildFile ("x.wav").exists());
}
