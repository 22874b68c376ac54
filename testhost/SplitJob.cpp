#include "SplitJob.h"

#include "AudioFiles.h"
#include "EffectInstance.h"
#include "RecordingCollection.h"
#include "StemQuantiser.h"

#include "engine/LabelExport.h"
#include "plugin/TV_Describe.h"
#include "plugin/TV_Parameters.h"
#include "plugin/TV_SessionAccess.h"
#include "tools/io/Interruption.h"
#include "tools/io/MadeFolders.h"
#include "tools/io/Paths.h"
#include "tools/io/StagedFiles.h"
#include "tools/io/Take.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace tv::testhost
{

const char* const interruptedText = "Interrupted: the previous stems and label export were left as they were.";

namespace
{
constexpr tv::Label stemLabels[3] = { tv::Label::VOICE, tv::Label::ESS, tv::Label::BREATH };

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
// The host's selection for a pass: the input read ahead window by window and
// handed to the plug-in as floats. The words of the window in hand stay
// available until the next one is read.
class StreamedSelection
{
public:
    StreamedSelection (InputAudio& in, int windowSize, EffectInstance& instance) : input (in), ahead (in, windowSize)
    {
        selection.numChannels = in.channels();
        selection.length = in.length();
        selection.read = [this, &instance] (int64_t start, int n, float* const* dest) {
            if (current != nullptr)
                ahead.done (current);
            current = ahead.next();
            const bool matches = current != nullptr && current->ok && current->start == start && current->n == n;
            ok = ok && matches;
            // Ctrl-C or kill: the pass ends after this window, as with the host's stop button.
            if (tv::io::interrupted())
                instance.stopPass();
            for (size_t c = 0; c < (size_t) input.channels(); ++c)
                if (matches)
                    InputAudio::toFloats (current->words[c].data(), dest[c], n, input.isFloat());
                else
                    std::fill_n (dest[c], n, 0.0f);
        };
    }

    ~StreamedSelection()
    {
        if (current != nullptr)
            ahead.done (current);
    }

    Selection selection;
    AudioWindow* current = nullptr;
    bool ok = true;

private:
    InputAudio& input;
    ReadAhead ahead;
};

// A rendered window on its way to the file, with the input's words beside it.
struct RenderedItem
{
    int64_t start = 0;
    int n = 0;
    std::vector<std::vector<float>> rendered;
    std::vector<std::vector<int>> input;
    std::vector<std::vector<int>> words;   // what goes into the file
};

juce::String cannotWrite (const juce::File& stem)
{
    return "Cannot write " + stem.getFullPathName() + ": " + juce::String (std::strerror (errno)) + ".";
}

// The three render passes. Each rendered window is rounded and written behind
// the pass on a thread of its own.
juce::String renderStems (EffectInstance& instance, InputAudio& input, const juce::File stems[3],
                          const juce::File files[3], int windowSize, ProgressPrinter& progress)
{
    const int channels = input.channels();
    const bool isFloat = input.isFloat();
    std::unique_ptr<StemQuantiser> quantiser;
    if (! isFloat)
        quantiser = std::make_unique<StemQuantiser> (input.bits(), channels, input.length());

    for (int k = 0; k < 3; ++k)
    {
        // The user picks the stem under RENDER OUTPUT: the host parameter "Output".
        instance.setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput ((float) k));

        StemWriter writer (files[k], input);
        if (! writer.isOpen())
            return cannotWrite (stems[k]);
        if (quantiser != nullptr)
            quantiser->startPass();

        Pipe<RenderedItem> behind (4);
        std::thread writing ([&] {
            std::vector<const int*> pointers ((size_t) channels);
            while (RenderedItem* item = behind.receive())
            {
                item->words.resize ((size_t) channels);
                for (size_t c = 0; c < (size_t) channels; ++c)
                {
                    auto& out = item->words[c];
                    out.resize ((size_t) item->n);
                    if (isFloat)
                        std::memcpy (out.data(), item->rendered[c].data(), sizeof (float) * (size_t) item->n);
                    else
                        quantiser->quantiseWindow (k, (int) c, item->start, item->n, item->rendered[c].data(),
                                                   item->input[c].data(), out.data());
                    pointers[c] = out.data();
                }
                writer.write (pointers, item->n);
                behind.recycle (item);
            }
        });

        StreamedSelection streamed (input, windowSize, instance);
        const auto result = instance.render (
            streamed.selection, channels, windowSize,
            [&] (int64_t start, int n, const float* const* rendered) {
                RenderedItem* item = behind.acquire();
                item->start = start;
                item->n = n;
                item->rendered.resize ((size_t) channels);
                for (size_t c = 0; c < (size_t) channels; ++c)
                    item->rendered[c].assign (rendered[c], rendered[c] + n);
                std::swap (item->input, streamed.current->words);
                behind.send (item);
            },
            progress.phase (tv::labelName (stemLabels[k])));
        behind.close();
        writing.join();

        if (tv::io::interrupted())
            return interruptedText;
        if (result != AAX_SUCCESS)
            return "The render pass failed with code " + juce::String (result) + ".";
        if (! streamed.ok)
            return "Cannot read the input.";
        if (! writer.finish())
            return cannotWrite (stems[k]);
    }
    return {};
}

// Largest |VOICE + ESS + BREATH - input| over every sample, of full scale (of
// the sample's own level where a float take lies above full scale). The
// stem files are read back as files (their own headers say what they hold, and
// it must be the input's format); the four are read ahead side by side. A sum or
// an input sample that is not a finite number is an infinite deviation.
juce::String measureSum (InputAudio& input, const juce::File files[3], const juce::File stems[3], int windowSize,
                         double& deviation, ProgressPrinter& progress)
{
    std::unique_ptr<InputAudio> stemIn[3];
    const auto format = input.format();
    for (int k = 0; k < 3; ++k)
    {
        juce::String error;
        if ((stemIn[k] = InputAudio::open (files[k], error)) == nullptr)
            return "Cannot read the stem " + stems[k].getFileName() + " back: " + error;
        const auto f = stemIn[k]->format();
        if (f.isFloat != format.isFloat || f.bits != format.bits || f.channels != format.channels
            || f.sampleRate != format.sampleRate || stemIn[k]->length() != input.length())
            return "The stem " + stems[k].getFileName() + " was not written in the take's format and length.";
    }

    const bool isFloat = input.isFloat();
    const auto report = progress.phase ("check");
    ReadAhead in (input, windowSize), voice (*stemIn[0], windowSize), ess (*stemIn[1], windowSize), breath (*stemIn[2], windowSize);
    double largestFloat = 0.0;
    int64_t largestWords = 0;   // in left-justified 32-bit units
    bool ok = true;
    for (;;)
    {
        if (tv::io::interrupted())
            return interruptedText;
        AudioWindow* w[4] = { in.next(), voice.next(), ess.next(), breath.next() };
        const bool any = w[0] != nullptr || w[1] != nullptr || w[2] != nullptr || w[3] != nullptr;
        const bool all = w[0] != nullptr && w[1] != nullptr && w[2] != nullptr && w[3] != nullptr;
        if (all)
        {
            ok = ok && w[0]->ok && w[1]->ok && w[2]->ok && w[3]->ok;
            const auto& x = w[0]->words;
            for (size_t c = 0; ok && c < x.size(); ++c)
                for (size_t i = 0; i < (size_t) w[0]->n; ++i)
                {
                    if (isFloat)
                    {
                        double sum = 0.0;
                        for (int k = 1; k <= 3; ++k)
                            sum += InputAudio::toFloat (w[k]->words[c][i], true);
                        // Float stems round at the sample's own level, so a take above
                        // full scale is measured against that level, not against 1.
                        const double xi = (double) InputAudio::toFloat (x[c][i], true);
                        const double d = std::abs (sum - xi) / std::max (1.0, std::abs (xi));
                        if (! (d <= largestFloat))   // NaN included
                            largestFloat = std::isfinite (d) ? d : HUGE_VAL;
                    }
                    else
                    {
                        const int64_t sum = (int64_t) w[1]->words[c][i] + (int64_t) w[2]->words[c][i] + (int64_t) w[3]->words[c][i];
                        largestWords = std::max (largestWords, std::abs (sum - (int64_t) x[c][i]));
                    }
                }
            if (report)
                report (double (w[0]->start + w[0]->n) / double (input.length()));
        }
        ReadAhead* sources[4] = { &in, &voice, &ess, &breath };
        for (int k = 0; k < 4; ++k)
            if (w[k] != nullptr)
                sources[k]->done (w[k]);
        if (! all)
        {
            ok = ok && ! any;
            break;
        }
    }
    if (! ok)
        return "Cannot read the stems back.";
    deviation = isFloat ? largestFloat : (double) largestWords / 2147483648.0;
    return {};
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
            // Typed into the host's parameter field and read by the parameter's own
            // display. Nine significant digits read back as the very float given, so
            // the session gets the value talvero-cli uses for the same option (a
            // shorter text moved region edges by a sample).
            char digits[32];
            const auto written = std::to_chars (digits, digits + sizeof (digits), *v.second, std::chars_format::general, 9);
            const std::string text (digits, written.ptr);
            if (instance.setParameterFromText (v.first, text) != AAX_SUCCESS)
                return juce::String ("The plug-in refused ") + v.first + " = " + text;
        }
    return {};
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

//==============================================================================
// The steps of the job, in the order it takes them. Those that can fail answer
// an error text, empty when they went well.

// The take, opened; what it holds less than its header claims is a warning,
// shown at once. None when it cannot be opened (report.error says why).
std::unique_ptr<tv::wav::Reader> openInput (const SplitOptions& options, SplitReport& report, std::ostream& progressOut)
{
    juce::String warning;
    auto reader = tv::io::openTake (options.input, options.input.getFullPathName(), report.error, warning);
    if (reader == nullptr)
        return reader;
    if (warning.isNotEmpty())
    {
        report.warnings.add (warning);
        progressOut << "talvero-host: warning: " << warning << std::endl;
    }
    return reader;
}

// What the stem files are named after: the input's name, or "demo".
juce::String takeName (const SplitOptions& options)
{
    return options.input == juce::File() ? juce::String ("demo") : options.input.getFileNameWithoutExtension();
}

juce::File outputFolderFor (const SplitOptions& options, const juce::String& name)
{
    return options.outputFolder != juce::File()
               ? options.outputFolder
               : tv::io::childNamed (juce::File::getCurrentWorkingDirectory().getChildFile ("talvero-out"), name);
}

juce::String makeOutputFolder (tv::io::MadeFolders& madeFolders, const juce::File& folder)
{
    if (! madeFolders.make (folder))
        return "Cannot create the folder " + folder.getFullPathName();
    return {};
}

// Where the stems and the label export are written until they are put in place.
struct StagedOutputs
{
    juce::File stems[3];
    juce::File exportFolder;   // its final name
    juce::File exportFiles;    // where it is written
};

// Names the stems (in the report) and the export folder, and stages them.
StagedOutputs stageOutputs (tv::io::StagedFiles& staged, const juce::File& folder, const juce::String& name,
                            SplitReport& report)
{
    StagedOutputs outputs;
    for (int k = 0; k < 3; ++k)
    {
        report.stems[k] = tv::io::childNamed (folder, name + "_" + tv::labelName (stemLabels[k]) + ".wav");
        outputs.stems[k] = staged.stage (report.stems[k]);
    }
    outputs.exportFolder = tv::LabelExport::newFolder (folder);
    outputs.exportFiles = staged.stage (outputs.exportFolder, false);
    return outputs;
}

juce::String registerPlugIn (RecordingCollection& collection)
{
    if (const auto result = AAXRegisterPlugIn (&collection); result != AAX_SUCCESS || collection.effect() == nullptr)
        return "The plug-in did not register (code " + juce::String (result) + ").";
    return {};
}

EffectInstance::Options hostOptionsFor (const InputAudio& input)
{
    EffectInstance::Options hostOptions;
    hostOptions.sampleRate = (float) input.sampleRate();
    return hostOptions;
}

juce::String createInstance (EffectInstance& instance)
{
    if (const auto result = instance.create(); result != AAX_SUCCESS)
        return "The plug-in's components did not initialise (code " + juce::String (result) + ").";
    return {};
}

// The time of each phase, from the end of the one before, into the report.
class PhaseClock
{
public:
    explicit PhaseClock (SplitReport& r) : report (r) {}

    void end (const char* phase)
    {
        report.phases.emplace_back (phase, secondsSince (phaseStart));
        phaseStart = std::chrono::steady_clock::now();
    }

private:
    SplitReport& report;
    std::chrono::steady_clock::time_point phaseStart = std::chrono::steady_clock::now();
};

// CAPTURE: the host's analysis pass over the selection, streamed from the file.
juce::String captureTake (EffectInstance& instance, InputAudio& input, int windowSize, ProgressPrinter& progress)
{
    StreamedSelection streamed (input, windowSize, instance);
    const auto result = instance.analyze (streamed.selection, windowSize, progress.phase ("capture"));
    if (tv::io::interrupted())
        return interruptedText;
    if (result != AAX_SUCCESS || ! streamed.ok)
        return streamed.ok ? "The analysis pass failed with code " + juce::String (result) + "." : juce::String ("Cannot read the input.");
    return {};
}

// A take with samples that are not numbers cannot be split; the reading found them.
juce::String checkSamplesAreNumbers (const SplitOptions& options, const InputAudio& input)
{
    if (input.nonFiniteSamples() > 0)
        return tv::wav::nonFiniteText (options.input == juce::File() ? juce::String (tv::io::demoTakeName)
                                                                     : options.input.getFullPathName(),
                                       input.nonFiniteSamples(), input.firstNonFiniteFrame(), input.sampleRate());
    return {};
}

// The plug-in's session and what the capture left in it.
juce::String reachCapture (EffectInstance& instance, std::shared_ptr<tv::Session>& session,
                           std::shared_ptr<const tv::Segmentation>& segmentation)
{
    session = TV_ShareSession (&instance.parameters());
    if (session == nullptr)
        return "The plug-in's session cannot be reached.";
    if (const auto refused = session->takeLastError(); refused.isNotEmpty())
        return refused;
    segmentation = session->segmentation();
    if (session->capture() == nullptr || segmentation == nullptr)
        return "Nothing was captured.";
    return {};
}

// The stems render while the label export, which reads only the session's
// snapshots, is written on a thread of its own.
juce::String renderWhileExporting (EffectInstance& instance, InputAudio& input, tv::Session& session,
                                   const juce::File& folder, const StagedOutputs& outputs, const juce::File stems[3],
                                   int windowSize, ProgressPrinter& progress, PhaseClock& phases)
{
    juce::File exportFiles = outputs.exportFiles;   // emptied by the export when it fails
    bool exported = false;
    std::thread exporting ([&] {
        const auto& captured = session.capture()->audio;
        exported = exportFiles.createDirectory().wasOk() && tv::LabelExport::update (session, folder, exportFiles)
                   && tv::LabelExport::writeSplitRequest (session, exportFiles) != juce::File()
                   && tv::wav::checkComplete (exportFiles.getChildFile ("capture.wav"), captured.getNumSamples(),
                                              captured.getNumChannels()).isEmpty();
    });
    const auto renderError = renderStems (instance, input, stems, outputs.stems, windowSize, progress);
    phases.end ("render");
    exporting.join();
    phases.end ("export (after render)");
    if (renderError.isNotEmpty())
        return renderError;
    if (! exported)
        return "Cannot write the label export under " + folder.getFullPathName();
    return {};
}

// The stem files read back must add up to the input; otherwise they are not put in place.
juce::String checkStemSum (InputAudio& input, const juce::File stemFiles[3], int windowSize, ProgressPrinter& progress,
                           PhaseClock& phases, SplitReport& report)
{
    if (const auto error = measureSum (input, stemFiles, report.stems, windowSize, report.maxSumDeviation, progress);
        error.isNotEmpty())
        return error;
    report.stemsSumToInput = report.maxSumDeviation <= sumTolerance;
    phases.end ("check");
    if (! report.stemsSumToInput)
        return "The three stems do NOT sum to the input: largest deviation "
               + juce::String (report.maxSumDeviation, 9) + " of full scale (limit "
               + juce::String (sumTolerance) + "); they were not put in place.";
    return {};
}

// The stems and the export, put in place together.
juce::String placeOutputs (tv::io::StagedFiles& staged)
{
    juce::String placeError;
    if (tv::io::interrupted() || ! staged.placeAll (placeError))
        return tv::io::interrupted() ? juce::String (interruptedText) : placeError;
    return {};
}

// The regions of each class and the seconds they cover.
void countRegions (const tv::Segmentation& segmentation, SplitReport& report)
{
    for (const auto& segment : segmentation.segments)
    {
        const int k = std::clamp ((int) segment.label, 0, 2);
        ++report.regions[k];
        report.seconds[k] += (double) (segment.end - segment.start) / segmentation.sampleRate;
    }
}
} // namespace

//==============================================================================
// Arguments

juce::String parseSplitArguments (const juce::StringArray& args, SplitOptions& options)
{
    // Each value in the host parameter's own unit (percent, milliseconds).
    namespace P = parameters;
    const std::pair<const P::CommandLineOption&, std::optional<float>*> numeric[] = {
        { P::essSensitivityOption, &options.essSensitivity },
        { P::breathSensitivityOption, &options.breathSensitivity },
        { P::essExtendOption, &options.essExtendMs },
        { P::breathExtendOption, &options.breathExtendMs },
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-o" || a == "--output")
        {
            if (i + 1 >= args.size())
                return a + " needs a folder";
            if (const auto problem = tv::io::nameValueProblem (a.toStdString(), "a folder", args[i + 1].toStdString());
                ! problem.empty())
                return juce::String::fromUTF8 (problem.c_str());
            options.outputFolder = tv::io::argumentPath (args[++i]);
            continue;
        }
        if (a == "--quiet")
        {
            options.showProgress = false;
            continue;
        }
        if (a == "--timings")
        {
            options.showTimings = true;
            continue;
        }
        bool matched = false;
        for (const auto& [option, target] : numeric)
            if (a == option.flag)
            {
                if (i + 1 >= args.size())
                    return juce::String::fromUTF8 (P::missingOptionValue (option).c_str());
                float v = 0.0f;
                if (const auto error = P::readOptionValue (option, args[i + 1].toStdString(), v); ! error.empty())
                    return juce::String::fromUTF8 (error.c_str());
                *target = v;
                ++i;
                matched = true;
            }
        if (matched)
            continue;
        if (a.startsWith ("-"))
            return "Unknown option " + a;
        if (a.isEmpty())
            return tv::io::emptyInputNameText;
        if (options.input != juce::File())
            return "Only one input file, please (" + a + ")";
        options.input = tv::io::argumentPath (a);
    }
    return {};
}

SplitReport runSplit (const SplitOptions& options, std::ostream& progressOut)
{
    const auto started = std::chrono::steady_clock::now();
    SplitReport report;
    // Each step answers an error text, empty when it went well; the first error ends the job.
    const auto failed = [&report] (juce::String error) {
        report.error = std::move (error);
        return report.error.isNotEmpty();
    };
    const int windowSize = std::clamp (options.windowSize, 256, 1 << 20);

    auto reader = openInput (options, report, progressOut);
    if (reader == nullptr)
        return report;
    InputAudio input (std::move (reader));
    report.takeSeconds = (double) input.length() / input.sampleRate();
    ProgressPrinter progress (progressOut, options.showProgress && report.takeSeconds >= 60.0);

    // Output files. The stems and the export are written under temporary names
    // and put in place together once all of them are complete and the stems are
    // checked; until then the previous set stays. Whatever a failed or
    // interrupted run wrote goes again (the folder too, when this run made it).
    const juce::String name = takeName (options);
    const juce::File folder = outputFolderFor (options, name);
    // Declared before the staged files, so it goes after them: the folders
    // this run made go again when nothing is left in them.
    tv::io::MadeFolders madeFolders;
    if (failed (makeOutputFolder (madeFolders, folder)))
        return report;
    tv::io::StagedFiles staged;
    const auto outputs = stageOutputs (staged, folder, name, report);

    // The DAW loads the plug-in and creates an instance of its one effect.
    RecordingCollection collection;
    if (failed (registerPlugIn (collection)))
        return report;
    EffectInstance instance (*collection.effect(), hostOptionsFor (input));
    if (failed (createInstance (instance)) || failed (setParameters (instance, options)))
        return report;
    PhaseClock phases (report);
    phases.end ("load");

    if (failed (captureTake (instance, input, windowSize, progress)))
        return report;
    phases.end ("capture");
    if (failed (checkSamplesAreNumbers (options, input)))
        return report;
    std::shared_ptr<tv::Session> session;
    std::shared_ptr<const tv::Segmentation> segmentation;
    if (failed (reachCapture (instance, session, segmentation)))
        return report;

    if (failed (renderWhileExporting (instance, input, *session, folder, outputs, report.stems, windowSize, progress,
                                      phases))
        || failed (checkStemSum (input, outputs.stems, windowSize, progress, phases, report))
        || failed (placeOutputs (staged)))
        return report;
    report.exportFolder = outputs.exportFolder;

    countRegions (*segmentation, report);
    report.ok = true;
    report.wallSeconds = secondsSince (started);
    return report;
}

juce::String measureStemSum (const juce::File& take, const juce::File stems[3], double& deviation)
{
    juce::String error;
    auto input = InputAudio::open (take, error);
    if (input == nullptr)
        return error;
    std::ostringstream quiet;
    ProgressPrinter progress (quiet, false);
    return measureSum (*input, stems, stems, 4096, deviation, progress);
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
