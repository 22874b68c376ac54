#include "SplitJob.h"

#include "DemoTake.h"
#include "EffectInstance.h"
#include "RecordingCollection.h"
#include "StemQuantiser.h"

#include "engine/LabelExport.h"
#include "plugin/TV_Describe.h"
#include "plugin/TV_Parameters.h"
#include "plugin/TV_SessionAccess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tv::testhost
{

namespace
{
constexpr tv::Label stemLabels[3] = { tv::Label::VOICE, tv::Label::ESS, tv::Label::BREATH };

//==============================================================================
// Arguments

bool parseNumber (const juce::String& text, float& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("+-.0123456789eE"))
        return false;
    const double v = t.getDoubleValue();
    if (! std::isfinite (v))
        return false;
    value = (float) v;
    return true;
}

//==============================================================================
// Progress on long takes (a minute or more): a line that updates in place on a
// terminal, a line per quarter otherwise.
class ProgressPrinter
{
public:
    ProgressPrinter (std::ostream& o, bool enabled) : out (o), shown (enabled), terminal (isatty (STDERR_FILENO) != 0) {}

    Progress phase (const char* name)
    {
        if (! shown)
            return {};
        return [this, name, last = -1] (double fraction) mutable {
            const int percent = (int) std::floor (fraction * 100.0);
            const int step = terminal ? percent : percent / 25 * 25;
            if (step == last || (! terminal && step == 0))
                return;
            last = step;
            if (terminal)
                out << "\r  " << name << " " << step << "%" << (step >= 100 ? "\n" : "") << std::flush;
            else
                out << "  " << name << " " << step << "%\n" << std::flush;
        };
    }

private:
    std::ostream& out;
    const bool shown;
    const bool terminal;
};

//==============================================================================
// The input as the DAW streams it: whole windows of left-justified 32-bit
// integers, or of float bit patterns for a floating-point file.
class InputAudio
{
public:
    explicit InputAudio (std::unique_ptr<juce::AudioFormatReader> r) : reader (std::move (r)) {}

    // Null when the file cannot be read.
    static std::unique_ptr<InputAudio> open (juce::AudioFormatManager& formats, const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (file));
        return r != nullptr ? std::make_unique<InputAudio> (std::move (r)) : nullptr;
    }

    bool isFloat() const noexcept       { return reader->usesFloatingPointData; }
    int bits() const noexcept           { return (int) reader->bitsPerSample; }
    int channels() const noexcept       { return (int) reader->numChannels; }
    int64_t length() const noexcept     { return reader->lengthInSamples; }
    double sampleRate() const noexcept  { return reader->sampleRate; }

    // Reads n samples from start into raw[c] (32-bit words per sample).
    bool readRaw (int64_t start, int n, std::vector<std::vector<int>>& raw)
    {
        raw.resize ((size_t) channels());
        pointers.resize (raw.size());
        for (size_t c = 0; c < raw.size(); ++c)
        {
            raw[c].resize ((size_t) n);
            pointers[c] = raw[c].data();
        }
        return reader->read (pointers.data(), channels(), start, n, false);
    }

    // The same samples as floats in full-scale units (exact for up to 24 bits).
    static float toFloat (int word, bool isFloatData)
    {
        if (isFloatData)
        {
            float f;
            std::memcpy (&f, &word, sizeof (f));
            return f;
        }
        return (float) ((double) word * (1.0 / 2147483648.0));
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::vector<int*> pointers;
};

std::unique_ptr<juce::AudioFormatReader> openInput (const SplitOptions& options, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (options.input == juce::File())
    {
        auto demo = tv::testhost::openDemoTake();
        if (demo == nullptr)
            error = "No input file given and no demo take is built in.";
        return demo;
    }
    if (! options.input.existsAsFile())
    {
        error = "Cannot find " + options.input.getFullPathName();
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        error = "Cannot read " + options.input.getFullPathName() + ": not a WAV or AIFF file.";
    return reader;
}

//==============================================================================
// A stem file of the input's format, written under a temporary name and moved
// into place when complete.
class StemWriter
{
public:
    StemWriter (const juce::File& destination, const InputAudio& input) : target (destination)
    {
        temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (stream->failedToOpen() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
            return;
        juce::WavAudioFormat wav;
        const int bits = input.isFloat() ? 32 : input.bits();
        if (auto* w = wav.createWriterFor (stream.get(), input.sampleRate(), (unsigned int) input.channels(), bits, {}, 0))
        {
            stream.release();   // the writer owns it now
            writer.reset (w);
        }
    }

    ~StemWriter()
    {
        writer.reset();
        if (! finished)
            temporary.deleteFile();
    }

    bool isOpen() const noexcept   { return writer != nullptr; }

    // Words as the reader gives them: left-justified integers or float bit patterns.
    bool write (const std::vector<const int*>& words, int n)
    {
        ok = ok && writer != nullptr && writer->write (const_cast<const int**> (words.data()), n);
        return ok;
    }

    bool finish()
    {
        if (writer == nullptr)
            return false;
        writer.reset();   // flushes and closes
        finished = ok && temporary.moveFileTo (target);
        return finished;
    }

private:
    juce::File target, temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool ok = true;
    bool finished = false;
};

//==============================================================================
// The three render passes. The host's window of the input (window, as read for
// the pass) is at hand when each rendered window arrives.
juce::String renderStems (EffectInstance& instance, InputAudio& input, const Selection& selection,
                          const std::vector<std::vector<int>>& window, const juce::File stems[3], int windowSize,
                          ProgressPrinter& progress)
{
    const int channels = input.channels();
    const bool isFloat = input.isFloat();
    std::unique_ptr<StemQuantiser> quantiser;
    if (! isFloat)
        quantiser = std::make_unique<StemQuantiser> (input.bits(), channels, input.length());

    std::vector<std::vector<int>> words ((size_t) channels, std::vector<int> ((size_t) windowSize));
    std::vector<const int*> wordPointers ((size_t) channels);
    for (int c = 0; c < channels; ++c)
        wordPointers[(size_t) c] = words[(size_t) c].data();

    for (int k = 0; k < 3; ++k)
    {
        // The user picks the stem under RENDER OUTPUT: the host parameter "Output".
        instance.setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput ((float) k));

        StemWriter writer (stems[k], input);
        if (! writer.isOpen())
            return "Cannot write " + stems[k].getFullPathName();
        if (quantiser != nullptr)
            quantiser->startPass();

        const auto result = instance.render (
            selection, channels, windowSize,
            [&] (int64_t start, int n, const float* const* rendered) {
                for (size_t c = 0; c < (size_t) channels; ++c)
                {
                    if (isFloat)
                    {
                        std::memcpy (words[c].data(), rendered[c], sizeof (float) * (size_t) n);
                        continue;
                    }
                    for (size_t i = 0; i < (size_t) n; ++i)
                        words[c][i] = quantiser->wordOf (quantiser->quantise (k, (int) c, start + (int64_t) i, rendered[c][i],
                                                                              quantiser->stepsOf (window[c][i])));
                }
                writer.write (wordPointers, n);
            },
            progress.phase (tv::labelName (stemLabels[k])));

        if (result != AAX_SUCCESS)
            return "The render pass failed with code " + juce::String (result) + ".";
        if (! writer.finish())
            return "Cannot write " + stems[k].getFullPathName();
    }
    return {};
}

// Largest |VOICE + ESS + BREATH - input| over every sample, of full scale.
bool measureSum (InputAudio& input, const juce::File stems[3], int windowSize, double& deviation, ProgressPrinter& progress)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<InputAudio> stemIn[3];
    for (int k = 0; k < 3; ++k)
        if ((stemIn[k] = InputAudio::open (formats, stems[k])) == nullptr)
            return false;

    const bool isFloat = input.isFloat();
    const auto report = progress.phase ("check");
    std::vector<std::vector<int>> in, s[3];
    double largestFloat = 0.0;
    int64_t largestWords = 0;   // in left-justified 32-bit units
    for (int64_t pos = 0; pos < input.length(); pos += windowSize)
    {
        const int n = (int) std::min<int64_t> (windowSize, input.length() - pos);
        if (! input.readRaw (pos, n, in))
            return false;
        for (int k = 0; k < 3; ++k)
            if (! stemIn[k]->readRaw (pos, n, s[k]))
                return false;
        for (size_t c = 0; c < in.size(); ++c)
            for (size_t i = 0; i < (size_t) n; ++i)
            {
                if (isFloat)
                {
                    double sum = 0.0;
                    for (auto& stem : s)
                        sum += InputAudio::toFloat (stem[c][i], true);
                    largestFloat = std::max (largestFloat, std::abs (sum - (double) InputAudio::toFloat (in[c][i], true)));
                }
                else
                {
                    const int64_t sum = (int64_t) s[0][c][i] + (int64_t) s[1][c][i] + (int64_t) s[2][c][i];
                    largestWords = std::max (largestWords, std::abs (sum - (int64_t) in[c][i]));
                }
            }
        if (report)
            report (double (pos + n) / double (input.length()));
    }
    deviation = isFloat ? largestFloat : (double) largestWords / 2147483648.0;
    return true;
}

juce::String setParameters (EffectInstance& instance, const SplitOptions& options)
{
    const std::pair<AAX_CParamID, std::optional<float>> values[] = {
        { TV_ParameterID::essSens, options.essSensitivity },
        { TV_ParameterID::breathSens, options.breathSensitivity },
        { TV_ParameterID::essPad, options.essExtendMs },
        { TV_ParameterID::breathPad, options.breathExtendMs },
    };
    for (const auto& v : values)
        if (v.second)
        {
            // Typed into the host's parameter field and read by the parameter's own display.
            const auto text = juce::String (*v.second).toStdString();
            if (instance.setParameterFromText (v.first, text) != AAX_SUCCESS)
                return juce::String ("The plug-in refused ") + v.first + " = " + text;
        }
    return {};
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

//==============================================================================
juce::String parseSplitArguments (const juce::StringArray& args, SplitOptions& options)
{
    struct Numeric
    {
        const char* flag;
        std::optional<float>* target;
        float minimum, maximum;
    };
    const Numeric numeric[] = {
        { "--ess-sens", &options.essSensitivity, 0.0f, 100.0f },
        { "--breath-sens", &options.breathSensitivity, 0.0f, 100.0f },
        { "--ess-extend", &options.essExtendMs, -200.0f, 200.0f },
        { "--breath-extend", &options.breathExtendMs, -200.0f, 200.0f },
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-o" || a == "--output")
        {
            if (i + 1 >= args.size())
                return a + " needs a folder";
            options.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            continue;
        }
        if (a == "--quiet")
        {
            options.showProgress = false;
            continue;
        }
        bool matched = false;
        for (const auto& n : numeric)
            if (a == n.flag)
            {
                float v = 0.0f;
                if (i + 1 >= args.size() || ! parseNumber (args[i + 1], v))
                    return a + " needs a number";
                if (v < n.minimum || v > n.maximum)
                    return a + " must lie between " + juce::String (n.minimum) + " and " + juce::String (n.maximum);
                *n.target = v;
                ++i;
                matched = true;
            }
        if (matched)
            continue;
        if (a.startsWith ("-"))
            return "Unknown option " + a;
        if (options.input != juce::File())
            return "Only one input file, please (" + a + ")";
        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (a);
    }
    return {};
}

SplitReport runSplit (const SplitOptions& options, std::ostream& progressOut)
{
    const auto started = std::chrono::steady_clock::now();
    SplitReport report;
    const int windowSize = std::clamp (options.windowSize, 256, 1 << 20);

    auto reader = openInput (options, report.error);
    if (reader == nullptr)
        return report;
    InputAudio input (std::move (reader));
    if (input.channels() < 1 || input.length() < 1 || ! (input.sampleRate() > 0.0))
    {
        report.error = "The input holds no audio.";
        return report;
    }
    report.takeSeconds = (double) input.length() / input.sampleRate();
    ProgressPrinter progress (progressOut, options.showProgress && report.takeSeconds >= 60.0);

    // Output files.
    const juce::String name = options.input == juce::File() ? juce::String ("demo") : options.input.getFileNameWithoutExtension();
    const juce::File folder = options.outputFolder != juce::File()
                                  ? options.outputFolder
                                  : juce::File::getCurrentWorkingDirectory().getChildFile ("talvero-out").getChildFile (name);
    if (! folder.createDirectory().wasOk())
    {
        report.error = "Cannot create the folder " + folder.getFullPathName();
        return report;
    }
    for (int k = 0; k < 3; ++k)
        report.stems[k] = folder.getChildFile (name + "_" + tv::labelName (stemLabels[k]) + ".wav");

    // The DAW loads the plug-in and creates an instance of its one effect.
    RecordingCollection collection;
    if (const auto result = AAXRegisterPlugIn (&collection); result != AAX_SUCCESS || collection.effect() == nullptr)
    {
        report.error = "The plug-in did not register (code " + juce::String (result) + ").";
        return report;
    }
    EffectInstance::Options hostOptions;
    hostOptions.sampleRate = (float) input.sampleRate();
    EffectInstance instance (*collection.effect(), hostOptions);
    if (const auto result = instance.create(); result != AAX_SUCCESS)
    {
        report.error = "The plug-in's components did not initialise (code " + juce::String (result) + ").";
        return report;
    }
    if (auto error = setParameters (instance, options); error.isNotEmpty())
    {
        report.error = error;
        return report;
    }

    // The selection, streamed from the file window by window.
    std::vector<std::vector<int>> raw;
    bool readOk = true;
    Selection selection;
    selection.numChannels = input.channels();
    selection.length = input.length();
    selection.read = [&] (int64_t start, int n, float* const* dest) {
        readOk = input.readRaw (start, n, raw) && readOk;
        for (size_t c = 0; c < raw.size(); ++c)
            for (int i = 0; i < n; ++i)
                dest[c][i] = InputAudio::toFloat (raw[c][(size_t) i], input.isFloat());
    };

    // CAPTURE: the host's analysis pass over the selection.
    if (const auto result = instance.analyze (selection, windowSize, progress.phase ("capture")); result != AAX_SUCCESS || ! readOk)
    {
        report.error = readOk ? "The analysis pass failed with code " + juce::String (result) + "." : "Cannot read the input.";
        return report;
    }
    const auto session = TV_ShareSession (&instance.parameters());
    if (session == nullptr)
    {
        report.error = "The plug-in's session cannot be reached.";
        return report;
    }
    if (const auto refused = session->takeLastError(); refused.isNotEmpty())
    {
        report.error = refused;
        return report;
    }
    const auto segmentation = session->segmentation();
    if (session->capture() == nullptr || segmentation == nullptr)
    {
        report.error = "Nothing was captured.";
        return report;
    }

    if (auto error = renderStems (instance, input, selection, raw, report.stems, windowSize, progress); error.isNotEmpty() || ! readOk)
    {
        report.error = error.isNotEmpty() ? error : juce::String ("Cannot read the input.");
        return report;
    }

    if (! tv::LabelExport::update (*session, folder, report.exportFolder))
    {
        report.error = "Cannot write the label export under " + folder.getFullPathName();
        return report;
    }
    tv::LabelExport::writeSplitRequest (*session, report.exportFolder);

    if (! measureSum (input, report.stems, windowSize, report.maxSumDeviation, progress))
    {
        report.error = "Cannot read the stems back.";
        return report;
    }
    report.stemsSumToInput = report.maxSumDeviation <= sumTolerance;

    for (const auto& segment : segmentation->segments)
    {
        const int k = std::clamp ((int) segment.label, 0, 2);
        ++report.regions[k];
        report.seconds[k] += (double) (segment.end - segment.start) / segmentation->sampleRate;
    }
    report.ok = true;
    report.wallSeconds = secondsSince (started);
    return report;
}

juce::String summaryLine (const SplitReport& report)
{
    juce::StringArray parts;
    for (int k = 0; k < 3; ++k)
        parts.add (juce::String (tv::labelName (stemLabels[k])) + " " + juce::String (report.regions[k])
                   + (report.regions[k] == 1 ? " region " : " regions ") + juce::String (report.seconds[k], 3) + " s");
    const double factor = report.wallSeconds > 0.0 ? report.takeSeconds / report.wallSeconds : 0.0;
    parts.add (juce::String (report.takeSeconds, 3) + " s in " + juce::String (report.wallSeconds, 3) + " s ("
               + juce::String (factor, 1) + "x real time)");
    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")));
}

} // namespace tv::testhost
