#include "tools/cli/Detection.h"

#include "engine/Analysis.h"
#include "engine/GainEnvelope.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

namespace tv::cli
{

std::shared_ptr<AnalysisResult> analyseInput (AudioInput& input, std::string& error)
{
    try
    {
        Analyzer analyzer;
        analyzer.prepare (input.reader->sampleRate, (int) input.reader->numChannels, input.length);
        const bool read = readBlocks (input, 4096, [&] (const float* const* ch, int n, int count)
                                      { analyzer.push (ch, n, count); }, error);
        return read ? analyzer.finish() : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory to analyse " + input.name;
        return nullptr;
    }
}

namespace
{
// The whole text as a finite number, read with a "." decimal point in every locale.
bool parseNumber (const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars (text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite (value);
}
} // namespace

bool readDetectionOption (const Args& args, size_t& i, DetectionSettings& settings, std::string& error)
{
    struct Option { const char* name; float* field; double lo, hi; const char* unit; };
    const Option options[] = {
        { "--ess-sens", &settings.essSensitivity, 0.0, 1.0, "a fraction from 0 to 1" },
        { "--breath-sens", &settings.breathSensitivity, 0.0, 1.0, "a fraction from 0 to 1" },
        { "--ess-extend", &settings.essPadMs, -200.0, 200.0, "milliseconds from -200 to 200" },
        { "--breath-extend", &settings.breathPadMs, -200.0, 200.0, "milliseconds from -200 to 200" },
    };

    for (const auto& o : options)
    {
        if (args[i] != o.name)
            continue;

        double value = 0.0;
        if (i + 1 >= args.size())
            error = std::string (o.name) + " needs a value: " + o.unit;
        else if (! parseNumber (args[i + 1], value) || value < o.lo || value > o.hi)
            error = std::string (o.name) + " takes " + o.unit + ", not \"" + args[i + 1] + "\"";
        else
            *o.field = (float) value;
        i += 1;
        return true;
    }
    return false;
}

bool writeSegmentCsv (const Segmentation& segmentation, std::ostream& out)
{
    out << "start_sec,end_sec,label\n";
    char line[96];
    for (const auto& s : segmentation.segments)
    {
        if (s.label == Label::VOICE)
            continue;
        std::snprintf (line, sizeof (line), "%.4f,%.4f,%s\n", (double) s.start / segmentation.sampleRate,
                       (double) s.end / segmentation.sampleRate, labelName (s.label));
        out << line;
    }
    out.flush();
    return (bool) out;
}

bool renderStem (AudioInput& input, const std::shared_ptr<const Segmentation>& segmentation, Label stem,
                 const juce::File& target, std::string& error)
{
    const auto name = target.getFullPathName().toStdString();
    juce::TemporaryFile temp (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
        {
            error = "cannot write " + name + ": " + stream->getStatus().getErrorMessage().toStdString();
            return false;
        }

        juce::WavAudioFormat wav;
        const int channels = (int) input.reader->numChannels;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), input.reader->sampleRate, (unsigned) channels, 32, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write a WAV file with " + std::to_string (channels) + " channels at this sample rate";
            return false;
        }
        stream.release();   // the writer owns it now

        const GainEnvelope envelope (segmentation);
        constexpr int blockSize = 4096;
        std::vector<float> gains (blockSize);
        juce::AudioBuffer<float> block (channels, blockSize);
        int64_t position = 0;
        bool written = true;

        const bool read = readBlocks (input, blockSize, [&] (const float* const* ch, int n, int count)
        {
            envelope.compute (stem, position, count, gains.data());
            for (int c = 0; c < n; ++c)
                juce::FloatVectorOperations::multiply (block.getWritePointer (c), ch[c], gains.data(), count);
            written = written && writer->writeFromFloatArrays (block.getArrayOfReadPointers(), n, count);
            position += count;
        }, error);

        if (! read)
            return false;
        if (! written || ! writer->flush())
        {
            error = "writing " + name + " failed";
            return false;
        }
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + name;
        return false;
    }
    return true;
}

} // namespace tv::cli
