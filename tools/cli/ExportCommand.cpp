// talvero-cli export [file.wav] [-o folder]
//
// Runs a whole WAV file (the embedded demo take when none is named) through a
// session the way the host's analysis pass does: beginCapture with the file's
// length, 1024-sample windows, finishCapture. Then writes the label export
// folder (capture.wav, labels.csv, detected.csv, meta.json) under the output
// folder, and split_request.csv inside it.

#include "tools/cli/AudioInput.h"
#include "tools/cli/Command.h"

#include "engine/LabelExport.h"
#include "engine/Session.h"
#include "tools/io/Interruption.h"
#include "tools/io/MadeFolders.h"
#include "tools/io/Paths.h"
#include "tools/io/StagedFiles.h"

#include <iostream>

namespace tv::cli
{

namespace
{
constexpr const char* kName = "export";
constexpr int kWindow = 1024;   // samples per window, as a host delivers them
} // namespace

int runExport (const Args& args)
{
    std::string file, output;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-h" || a == "--help")
        {
            printUsage (kName, std::cout);
            return exitOk;
        }
        if (a == "-o" || a == "--output")
        {
            if (i + 1 >= args.size())
                return usageError (kName, a + " needs a folder");
            if (const auto problem = tv::io::nameValueProblem (a, "a folder", args[i + 1]); ! problem.empty())
                return usageError (kName, problem);
            output = args[++i];
        }
        else if (a.size() > 1 && a[0] == '-')
            return usageError (kName, "unknown option " + a);
        else if (a.empty())
            return usageError (kName, tv::io::emptyInputNameText);
        else if (file.empty())
            file = a;
        else
            return usageError (kName, "only one input file can be exported at a time");
    }

    AudioInput input;
    std::string error;
    if (! openAudio (file, input, error))
    {
        std::cerr << "talvero-cli export: " << error << "\n";
        return exitFailed;
    }

    const int channels = (int) input.reader->numChannels;
    Session session;
    session.beginCapture (input.reader->sampleRate, channels, input.length);
    const bool read = readBlocks (input, kWindow, [&] (const float* const* ch, int n, int count)
                                  { session.appendCapture (ch, n, count); }, error);
    session.finishCapture();

    if (! read)
    {
        std::cerr << "talvero-cli export: " << error << "\n";
        return exitFailed;
    }

    const auto refusal = session.takeLastError();
    const auto capture = session.capture();
    if (refusal.isNotEmpty() || capture == nullptr)
    {
        std::cerr << "talvero-cli export: " << input.name << ": "
                  << (refusal.isNotEmpty() ? refusal.toStdString() : std::string ("nothing was captured")) << "\n";
        return exitFailed;
    }

    // The export is written into a hidden folder beside its final place and
    // moved there only when every file is complete.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto base = output.empty() ? cwd : tv::io::argumentPath (juce::String (output));
    // Declared before the staged files, so it goes after them: the folders
    // this run made go again when nothing is left in them.
    tv::io::MadeFolders madeFolders;
    tv::io::StagedFiles staged;
    const auto finalFolder = LabelExport::newFolder (base);
    juce::File folder = staged.stage (finalFolder, false);   // never in place of another run's export
    juce::String placeError;
    const char* failure = nullptr;
    if (! madeFolders.make (base) || ! folder.createDirectory().wasOk() || ! LabelExport::update (session, base, folder))
        failure = "writing the export under ";
    else if (LabelExport::writeSplitRequest (session, folder) == juce::File())
        failure = "writing split_request.csv under ";
    else if (tv::wav::checkComplete (folder.getChildFile ("capture.wav"), capture->audio.getNumSamples(),
                                     capture->audio.getNumChannels()).isNotEmpty())
        failure = "writing capture.wav under ";
    else if (tv::io::interrupted())
        failure = "interrupted while writing the export under ";
    else if (! staged.placeAll (placeError))
        failure = "placing the export under ";
    if (failure != nullptr)
    {
        std::cerr << "talvero-cli export: " << failure << base.getFullPathName() << " failed"
                  << (placeError.isNotEmpty() ? ": " + placeError.toStdString() : std::string()) << "\n";
        staged.discard();
        return exitFailed;
    }
    folder = finalFolder;

    const auto seg = session.segmentation();
    std::cout << "Input:        " << input.name << "\n"
              << "Captured:     " << capture->audio.getNumSamples() << " samples, "
              << capture->audio.getNumChannels() << (capture->audio.getNumChannels() == 1 ? " channel, " : " channels, ") << capture->sampleRate << " Hz\n"
              << "Regions:      " << seg->count (Label::ESS) << " ESS, " << seg->count (Label::BREATH) << " BREATH\n"
              << "Export:       " << folder.getFullPathName() << "\n";
    return exitOk;
}

} // namespace tv::cli
