/*
 * Holds the steps that the segment and render commands share once the input is open. analyseInput
 * streams the input into an Analyzer. readDetectionOption parses one flag at a time into
 * DetectionSettings. writeSegmentCsv prints the non-voice segments. renderStem reads the input
 * again from sample 0, multiplies it by a gain envelope and writes a staged WAV file.
 */
#include "tools/cli/Detection.h"

#include "engine/Analysis.h"
#include "engine/GainEnvelope.h"
#include "tools/io/StagedFiles.h"

#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <new>

namespace tv::cli
{

std::shared_ptr<AnalysisResult> analyseInput (AudioInput& input, std::string& error)
{
    // A bad_alloc from prepare, from any push or from finish becomes a message instead of ending
    // the program.
    try
    {
        Analyzer analyzer;
        analyzer.prepare (input.reader->sampleRate, (int) input.reader->numChannels, input.length);
        // When reading stops early, finish is never called and the partial analysis is dropped.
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

bool readDetectionOption (const Args& args, size_t& i, DetectionSettings& settings, std::string& error)
{
    namespace P = parameters;
    // Sensitivities are given in percent, as on screen, and held as fractions.
    struct Option { const P::CommandLineOption& option; float* field; bool percent; };
    const Option options[] = {
        { P::essSensitivityOption, &settings.essSensitivity, true },
        { P::breathSensitivityOption, &settings.breathSensitivity, true },
        { P::essExtendOption, &settings.essPadMs, false },
        { P::breathExtendOption, &settings.breathPadMs, false },
    };

    for (const auto& o : options)
    {
        if (args[i] != o.option.flag)
            continue;

        float value = 0.0f;
        // This returns true even when the value is missing or invalid, so the caller must check
        // error first. In that case the field keeps its value, and i still moves past the value
        // slot.
        if (i + 1 >= args.size())
            error = P::missingOptionValue (o.option);
        else if (error = P::readOptionValue (o.option, args[i + 1], value); error.empty())
            *o.field = o.percent ? P::fractionOfPercent (value) : value;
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
        // Sample positions become seconds: a start of 66150 at 44100 Hz prints 1.5000.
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
    const int channels = (int) input.reader->numChannels;
    tv::io::StagedFiles staged;
    // The writer opens a staged file, not target itself; the target changes only in placeAll.
    tv::wav::Writer writer (staged.stage (target), { input.reader->sampleRate, channels, 32, true });
    if (! writer.isOpen())
    {
        error = "cannot write " + name + ": " + std::strerror (errno);
        return false;
    }

    const GainEnvelope envelope (segmentation);
    constexpr int blockSize = 4096;
    std::vector<float> gains (blockSize);
    juce::AudioBuffer<float> block (channels, blockSize);
    int64_t position = 0;
    bool written = true;

    const bool read = readBlocks (input, blockSize, [&] (const float* const* ch, int n, int count)
    {
        // position counts samples from the start of the input, so the envelope stays in line with
        // the audio across blocks. The same gains multiply every channel.
        envelope.compute (stem, position, count, gains.data());
        for (int c = 0; c < n; ++c)
            juce::FloatVectorOperations::multiply (block.getWritePointer (c), ch[c], gains.data(), count);
        // After a failed write, later blocks are not written, but reading goes on to the end and
        // the failure is reported after it.
        written = written && writer.writeFloats (block.getArrayOfReadPointers(), count);
        position += count;
    }, error);

    if (! read)
        return false;
    // The file is closed before placeAll, so only a complete file takes the target's place.
    if (! written || ! writer.close())
    {
        error = "writing " + name + " failed: " + std::strerror (errno);
        return false;
    }
    juce::String placeError;
    if (! staged.placeAll (placeError))
    {
        error = placeError.toStdString();
        return false;
    }
    return true;
}

} // namespace tv::cli
