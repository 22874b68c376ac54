#include "LabelExport.h"
#include "TextFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tv::LabelExport
{

namespace
{
const char* rangeLabelText (Label label) noexcept
{
    switch (label)
    {
        case Label::ESS:    return "ESS";
        case Label::BREATH: return "BREATH";
        default:            return "NEITHER";
    }
}

// One CSV line per range; written with "\n" and saved with CR LF line ends.
template <typename Range>
juce::String csvText (const std::vector<Range>& ranges, double sampleRate, bool skipVoice)
{
    // Built as a std::string: appending to a juce::String first looks for the
    // end of all it holds, so a one-hour take's thousands of lines took time
    // that grew with the square of their number.
    std::string text ("start_sec,end_sec,label\n");
    text.reserve (ranges.size() * 32 + text.size());
    for (const auto& r : ranges)
    {
        if (skipVoice && r.label == Label::VOICE)
            continue;

        text.append (juce::String ((double) r.start / sampleRate, 4).toRawUTF8()).append (",");
        text.append (juce::String ((double) r.end / sampleRate, 4).toRawUTF8()).append (",");
        text.append (rangeLabelText (r.label)).append ("\n");
    }
    return juce::String (text);
}

// A sample as the nearest 24-bit step, limited to the format's range, in the
// left-justified 32-bit form the writer takes. JUCE's own float conversion
// scales by 2^31 - 1 and the 24-bit writer then drops the low byte, which put
// positive samples above half scale one step low: a 16 or 24-bit take did not
// come back from its export as it was.
int leftJustified24 (float sample) noexcept
{
    constexpr double steps = 8388608.0;
    const double x = std::nearbyint ((double) sample * steps);
    if (std::isnan (x))
        return 0;
    return (int) std::clamp (x, -steps, steps - 1.0) * 256;
}

bool writeSteps (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio)
{
    constexpr int block = 4096;
    const int channels = audio.getNumChannels();
    std::vector<std::vector<int>> words ((size_t) channels, std::vector<int> (block));
    std::vector<const int*> pointers ((size_t) channels + 1, nullptr);   // null-terminated
    for (int c = 0; c < channels; ++c)
        pointers[(size_t) c] = words[(size_t) c].data();

    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int count = std::min (block, audio.getNumSamples() - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* in = audio.getReadPointer (c, start);
            for (int i = 0; i < count; ++i)
                words[(size_t) c][(size_t) i] = leftJustified24 (in[i]);
        }
        if (! writer.write (pointers.data(), count))
            return false;
    }
    return true;
}

// The whole capture as 24-bit PCM. A file that could not be written completely is
// removed, so that a later call writes it again instead of keeping a broken one.
bool writeWav (const juce::File& file, const CapturedAudio& capture)
{
    bool ok = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
        if (stream->openedOk())
        {
            auto* raw = stream.get();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (raw, capture.sampleRate, (unsigned int) capture.audio.getNumChannels(),
                                     24, {}, 0));
            if (writer != nullptr)
            {
                stream.release();   // the writer owns it now
                ok = writeSteps (*writer, capture.audio) && writer->flush();
                raw->flush();
                ok = ok && raw->getStatus().wasOk();
            }
        }
    }

    if (! ok)
        file.deleteFile();
    return ok;
}

juce::String metaJson (const CapturedAudio& capture, const Segmentation& seg,
                       const Calibration& calibration, const DetectionSettings& settings)
{
    auto* meta = new juce::DynamicObject();
    const juce::var holder (meta);
    const double rate = capture.sampleRate;

    meta->setProperty ("version", "1.0.5");
    meta->setProperty ("written", juce::Time::getCurrentTime().toISO8601 (true));
    meta->setProperty ("source", juce::String());
    meta->setProperty ("sampleRate", rate);
    meta->setProperty ("channels", capture.audio.getNumChannels());
    meta->setProperty ("lengthSec", rate > 0.0 ? (double) capture.audio.getNumSamples() / rate : 0.0);
    meta->setProperty ("essSensitivity", (double) settings.essSensitivity);
    meta->setProperty ("breathSensitivity", (double) settings.breathSensitivity);
    meta->setProperty ("essPadMs", (double) settings.essPadMs);
    meta->setProperty ("breathPadMs", (double) settings.breathPadMs);
    meta->setProperty ("numPins", (int) calibration.pins.size());
    meta->setProperty ("numExamples", (int) calibration.examples.size());
    meta->setProperty ("detectedEss", seg.count (Label::ESS));
    meta->setProperty ("detectedBreath", seg.count (Label::BREATH));
    meta->setProperty ("fullyLabelled", true);

    return juce::JSON::toString (holder, false, 15);
}

// Which capture each export folder's capture.wav holds, by the folder's path:
// the WAV is written again only when the folder is given another capture.
// A folder of an earlier run of the program is not known and is written anew.
class WrittenCaptures
{
public:
    bool holds (const juce::File& folder, const std::shared_ptr<const CapturedAudio>& capture)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = written.find (folder.getFullPathName());
        return found != written.end() && found->second.lock() == capture;
    }

    void remember (const juce::File& folder, const std::shared_ptr<const CapturedAudio>& capture)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Entries of captures that are gone are dropped as others arrive.
        for (auto i = written.begin(); i != written.end();)
            i = i->second.expired() ? written.erase (i) : std::next (i);
        written[folder.getFullPathName()] = capture;
    }

private:
    std::mutex mutex;
    std::map<juce::String, std::weak_ptr<const CapturedAudio>> written;
};

WrittenCaptures& writtenCaptures()
{
    static WrittenCaptures instance;
    return instance;
}
} // namespace

juce::File newFolder (const juce::File& baseFolder)
{
    const auto name = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + "_capture";
    return baseFolder.getNonexistentChildFile (name, {}, false);
}

bool update (const Session& session, const juce::File& baseFolder, juce::File& exportFolder)
{
    // The regions and the fixed ranges are written in seconds of the capture
    // they were found or fixed in, all taken with it in one step.
    const auto taken = session.fullSnapshot();
    const auto& capture = taken.capture;
    const auto& seg = taken.segmentation;
    if (capture == nullptr || seg == nullptr)
        return false;

    // No folder at all would resolve to the filesystem's root.
    if (exportFolder == juce::File() && baseFolder == juce::File())
        return false;

    bool madeFolder = false;
    if (exportFolder == juce::File())
    {
        exportFolder = newFolder (baseFolder);
        if (! exportFolder.createDirectory().wasOk())
        {
            exportFolder = juce::File();
            return false;
        }
        madeFolder = true;
    }

    // A failed call leaves no half-written folder of its own behind.
    auto fail = [&] {
        if (madeFolder)
        {
            exportFolder.deleteRecursively();
            exportFolder = juce::File();
        }
        return false;
    };

    // An export folder describes one capture: its WAV is kept while the
    // capture is the same and written again when the capture changed.
    const auto wavFile = exportFolder.getChildFile ("capture.wav");
    if (! (wavFile.exists() && writtenCaptures().holds (exportFolder, capture)))
    {
        // Removed first: a file stream would append to it.
        wavFile.deleteFile();
        if (! writeWav (wavFile, *capture))
            return fail();
        writtenCaptures().remember (exportFolder, capture);
    }

    const Calibration& calibration = taken.calibration;
    const DetectionSettings& settings = taken.settings;
    const double rate = capture->sampleRate;

    bool ok = replaceWithWholeText (exportFolder.getChildFile ("labels.csv"), csvText (calibration.pins, rate, false));
    ok = replaceWithWholeText (exportFolder.getChildFile ("detected.csv"), csvText (seg->segments, rate, true)) && ok;
    ok = replaceWithWholeText (exportFolder.getChildFile ("meta.json"), metaJson (*capture, *seg, calibration, settings)) && ok;
    return ok || fail();
}

juce::File writeSplitRequest (const Session& session, const juce::File& folder)
{
    const auto [capture, seg] = session.snapshot();
    if (capture == nullptr || seg == nullptr || folder == juce::File())
        return {};

    const auto text = csvText (seg->segments, capture->sampleRate, true);
    folder.createDirectory();
    const auto file = folder.getChildFile ("split_request.csv");
    return replaceWithWholeText (file, text) ? file : juce::File();
}

} // namespace tv::LabelExport
