#pragma once

// Reading generated takes for the training tools: the audio, its labels and
// ignore ranges, and its analysis by the engine's own analyser.

#include "engine/Types.h"
#include "training/Metrics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv
{
namespace training
{

// A labelled range [start, end) in samples of the take; cls is classEss or
// classBreath (FeatureFile.h).
struct LabelRange
{
    int64_t start = 0;
    int64_t end = 0;
    uint8_t cls = 0;
};

struct Take
{
    std::string path;
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    std::vector<LabelRange> labels;    // <name>.csv: ESS and BREATH ranges
    std::vector<LabelRange> ignores;   // <name>.ignore.csv: ranges left out of a class's loss
    std::vector<LabelRange> hard;      // <name>.hard.csv: ranges whose unlabelled frames are hard negatives of a class
};

// Lines of a list file (one WAV path each), blank lines skipped.
std::vector<std::string> readList (const std::string& path);

// Reads a CSV in the label export's format ("start_sec,end_sec,label", CR LF or
// LF); labels ESS and BREATH (any other text is skipped). Seconds become samples
// by rounding. A missing file gives an empty list when optional, else an error.
bool readLabelCsv (const std::string& path, double sampleRate, bool optional,
                   std::vector<LabelRange>& out, std::string& error);

// Reads the audio of a WAV file alone (labels stay empty).
bool loadAudio (const std::string& wavPath, Take& take, std::string& error);

// Reads <name>.wav with <name>.csv and, when present, <name>.ignore.csv and
// <name>.hard.csv.
bool loadTake (const std::string& wavPath, Take& take, std::string& error);

// Runs the engine's analyser over the take as a session would (blocks of 4096
// samples), detector included.
std::shared_ptr<AnalysisResult> analyse (const Take& take);

// Class of the range holding the sample (classNone when none does).
uint8_t classAt (const std::vector<LabelRange>& ranges, int64_t sample) noexcept;

// True when a range of the class holds the sample.
bool inRangeOf (const std::vector<LabelRange>& ranges, uint8_t cls, int64_t sample) noexcept;

// Distance in samples from the sample to the nearest edge of a range of the
// class (a large number when there is none).
int64_t distanceToEdge (const std::vector<LabelRange>& ranges, uint8_t cls, int64_t sample) noexcept;

// Centre sample of analysis frame i.
inline int64_t frameCentre (const AnalysisResult& a, size_t i) noexcept
{
    return static_cast<int64_t> (i) * a.hop + a.frameSize / 2;
}

// Whether frame i counts for class cls in figures: it is scored, its centre
// lies outside that class's ignore ranges and at least a hop from the edges of
// its labels.
bool countsFor (const Take& take, const AnalysisResult& a, uint8_t cls, size_t i) noexcept;

// Frame counts of one class for the segmentation's labels at the frame centres.
Counts segmentationCounts (const Take& take, const AnalysisResult& a, const Segmentation& s, uint8_t cls);

} // namespace training
} // namespace tv
