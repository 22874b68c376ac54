/*
 * Gives each command test its own empty directory and the helpers that fill it and read it back.
 * SetUp creates the directory under a temporary file's name and TearDown deletes it with all it
 * holds, so every path the helpers build lies inside it. writeWav and readWav move audio through
 * 32-bit float WAV files, and runCapturingErrors runs a subcommand with its output hidden and its
 * error text kept.
 */
#pragma once

// A scratch folder per test, removed afterwards, with the WAV and text helpers
// the command tests share.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tvtest
{

struct ScratchFolderTest : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder;

    // A fatal failure here makes gtest skip the test body, so no test writes outside a directory
    // that exists.
    void SetUp() override      { ASSERT_TRUE ((folder = folderName.getFile()).createDirectory()); }
    void TearDown() override   { folder.deleteRecursively(); }

    std::string path (const char* name) const   { return folder.getChildFile (name).getFullPathName().toStdString(); }

    // A 32-bit float WAV, so the samples survive exactly.
    std::string writeWav (const char* name, const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto file = folder.getChildFile (name);
        // The unique_ptr keeps the stream until a writer exists; if createWriterFor fails, the
        // stream is deleted here on return.
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        // The EXPECT has already marked the failure; an empty path goes back to the caller.
        if (writer == nullptr)
            return {};
        // From here the writer owns the stream and frees it when writer goes out of scope on
        // return.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file.getFullPathName().toStdString();
    }

    std::string writeWav (const char* name, const std::vector<std::vector<float>>& channels, double rate)
    {
        // The length comes from the first channel; an empty vector gives a buffer with no channels
        // and no samples.
        juce::AudioBuffer<float> audio ((int) channels.size(), channels.empty() ? 0 : (int) channels[0].size());
        for (size_t c = 0; c < channels.size(); ++c)
            audio.copyFrom ((int) c, 0, channels[c].data(), (int) channels[c].size());
        return writeWav (name, audio, rate);
    }

    static juce::AudioBuffer<float> readWav (const std::string& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (juce::File (file)), true));
        juce::AudioBuffer<float> audio;
        if (reader == nullptr)
            return audio;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    // Runs a subcommand with its standard output swallowed; returns its exit
    // code and gives what it wrote to the error stream.
    template <typename Run, typename Args>
    static int runCapturingErrors (Run run, const Args& args, std::string& errors)
    {
        std::ostringstream out;
        // Standard output goes into out until the previous buffer is put back after run, so the
        // command's normal output stays out of the test log.
        auto* previous = std::cout.rdbuf (out.rdbuf());
        ::testing::internal::CaptureStderr();
        const int code = run (args);
        errors = ::testing::internal::GetCapturedStderr();
        std::cout.rdbuf (previous);
        return code;
    }

    static std::vector<std::string> lines (const std::string& file)
    {
        std::ifstream in (file);
        std::vector<std::string> out;
        // Newlines are dropped; a file that cannot be opened gives no lines.
        for (std::string line; std::getline (in, line);)
            out.push_back (line);
        return out;
    }
};

} // namespace tvtest
