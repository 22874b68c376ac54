/*
 * Loads takes, which are audio from a WAV plus label CSVs beside it, analyses them, and answers
 * which class a sample carries and which frames count when a decision is scored. loadTake calls
 * loadAudio, which clears the range lists, then fills labels (required) and ignore and hard ranges
 * (optional) from files named after the WAV's stem. analyse streams the channels through an
 * Analyzer in blocks. countsFor and segmentationCounts use its frames with the label helpers
 * classAt, inRangeOf and distanceToEdge.
 */
#include "training/TakeIo.h"

#include "engine/Analysis.h"
#include "engine/Detector.h"
#include "training/FeatureFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace tv
{
namespace training
{

// Returns every non-empty line with trailing CR and spaces stripped; leading spaces are kept, and
// a file that cannot be opened gives an empty list.
std::vector<std::string> readList (const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream in (path);
    std::string line;
    while (std::getline (in, line))
    {
        while (! line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (! line.empty())
            out.push_back (line);
    }
    return out;
}

bool readLabelCsv (const std::string& path, double sampleRate, bool optional,
                   std::vector<LabelRange>& out, std::string& error)
{
    std::ifstream in (path);
    if (! in)
    {
        if (optional)
            return true;
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline (in, line))
    {
        ++lineNumber;
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        // The first line is taken as a header whatever it holds.
        if (lineNumber == 1 || line.empty())
            continue;
        std::stringstream fields (line);
        std::string a, b, label;
        // The label is the rest of the line after the second comma, so a label with any extra text
        // does not match below.
        if (! std::getline (fields, a, ',') || ! std::getline (fields, b, ',') || ! std::getline (fields, label))
        {
            error = path + ":" + std::to_string (lineNumber) + ": expected start_sec,end_sec,label";
            return false;
        }
        const uint8_t cls = label == "ESS" ? classEss : label == "BREATH" ? classBreath : classNone;
        // Rows of any other label are skipped before their times are parsed, so their times are
        // never checked.
        if (cls == classNone)
            continue;
        char* endA = nullptr;
        char* endB = nullptr;
        const double start = std::strtod (a.c_str(), &endA);
        const double end = std::strtod (b.c_str(), &endB);
        // Each field must be a number to its end; end equal to start is allowed and gives an empty
        // range.
        if (*endA != 0 || *endB != 0 || ! std::isfinite (start) || ! std::isfinite (end) || end < start)
        {
            error = path + ":" + std::to_string (lineNumber) + ": bad times";
            return false;
        }
        // Times round to the nearest sample: 1.25 s at 48000 Hz gives 60000.
        out.push_back ({ std::llround (start * sampleRate), std::llround (end * sampleRate), cls });
    }
    return true;
}

bool loadAudio (const std::string& wavPath, Take& take, std::string& error)
{
    juce::WavAudioFormat wav;
    // Relative paths are taken from the working folder.
    auto stream = std::make_unique<juce::FileInputStream> (juce::File::getCurrentWorkingDirectory().getChildFile (wavPath));
    if (! stream->openedOk())
    {
        error = "cannot open " + wavPath;
        return false;
    }
    // release hands the stream to the reader, which deletes it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    // The length must fit an int, since AudioBuffer and read take int counts.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1
        || reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = wavPath + " is not a readable WAV file";
        return false;
    }
    const int length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), length);
    if (! reader->read (&buffer, 0, length, 0, true, true))
    {
        error = "cannot read " + wavPath;
        return false;
    }
    take.path = wavPath;
    take.sampleRate = reader->sampleRate;
    take.channels.assign (static_cast<size_t> (buffer.getNumChannels()), {});
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        take.channels[static_cast<size_t> (c)].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + length);
    // Cleared so a reused Take keeps no ranges of an earlier one; loadTake fills them again.
    take.labels.clear();
    take.ignores.clear();
    take.hard.clear();
    return true;
}

bool loadTake (const std::string& wavPath, Take& take, std::string& error)
{
    if (! loadAudio (wavPath, take, error))
        return false;
    // Drops the last four characters: "a/take1.wav" looks for "a/take1.csv", "a/take1.ignore.csv"
    // and "a/take1.hard.csv".
    const std::string stem = wavPath.size() > 4 ? wavPath.substr (0, wavPath.size() - 4) : wavPath;
    // && stops at the first failure, leaving its message in error; only the main label file must
    // exist.
    return readLabelCsv (stem + ".csv", take.sampleRate, false, take.labels, error)
        && readLabelCsv (stem + ".ignore.csv", take.sampleRate, true, take.ignores, error)
        && readLabelCsv (stem + ".hard.csv", take.sampleRate, true, take.hard, error);
}

std::shared_ptr<AnalysisResult> analyse (const Take& take)
{
    Analyzer analyzer;
    // The first channel's length serves for all; loadAudio gives every channel the same length.
    const auto length = take.channels.empty() ? size_t { 0 } : take.channels[0].size();
    const int numChannels = static_cast<int> (take.channels.size());
    analyzer.prepare (take.sampleRate, numChannels, static_cast<int64_t> (length));
    std::vector<const float*> pointers (take.channels.size());
    constexpr size_t block = 4096;
    for (size_t pos = 0; pos < length; pos += block)
    {
        for (size_t c = 0; c < take.channels.size(); ++c)
            pointers[c] = take.channels[c].data() + pos;
        // The last block takes what remains: 10000 samples are pushed as 4096, 4096 and 1808.
        analyzer.push (pointers.data(), numChannels, static_cast<int> (std::min (block, length - pos)));
    }
    return analyzer.finish();
}

uint8_t classAt (const std::vector<LabelRange>& ranges, int64_t sample) noexcept
{
    // The first range holding the sample decides, so where ranges overlap their order matters.
    for (const auto& r : ranges)
        if (r.start <= sample && sample < r.end)
            return r.cls;
    return classNone;
}

bool inRangeOf (const std::vector<LabelRange>& ranges, uint8_t cls, int64_t sample) noexcept
{
    for (const auto& r : ranges)
        if (r.cls == cls && r.start <= sample && sample < r.end)
            return true;
    return false;
}

int64_t distanceToEdge (const std::vector<LabelRange>& ranges, uint8_t cls, int64_t sample) noexcept
{
    // With no range of the class the result stays at the maximum, so the edge test in countsFor
    // passes.
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const auto& r : ranges)
        if (r.cls == cls)
            best = std::min<int64_t> ({ best, std::abs (sample - r.start), std::abs (sample - r.end) });
    return best;
}

bool countsFor (const Take& take, const AnalysisResult& a, uint8_t cls, size_t i) noexcept
{
    // Frames too quiet to be scored never count, for any class.
    if (a.frames[i].energyDb < detector::minScoredEnergyDb)
        return false;
    const int64_t centre = frameCentre (a, i);
    // A frame counts only outside the class's ignore ranges and at least a hop from every edge of
    // its labels; with hop 512, a centre 300 samples past a label start is left out.
    return ! inRangeOf (take.ignores, cls, centre) && distanceToEdge (take.labels, cls, centre) >= a.hop;
}

Counts segmentationCounts (const Take& take, const AnalysisResult& a, const Segmentation& s, uint8_t cls)
{
    Counts out;
    for (size_t i = 0; i < a.frames.size(); ++i)
        if (countsFor (take, a, cls, i))
        {
            const int64_t centre = frameCentre (a, i);
            // The decision is the segmentation's label at the frame's centre.
            out.add (static_cast<uint8_t> (s.labelAt (centre)) == cls, classAt (take.labels, centre) == cls);
        }
    return out;
}

} // namespace training
} // namespace tv
