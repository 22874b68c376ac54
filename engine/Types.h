#pragma once

// Value records passed between the engine, the session, the editor and the host
// shell. The large ones (captured audio, analysis, segmentation) are built once
// and then shared between threads as shared pointers to const.

#include "engine/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tv
{

// Class of a region, a stem, a taught range or an example; also the output mode
// and the index of the host parameter "Output". Stored in one byte everywhere.
enum class Label : uint8_t
{
    VOICE = 0,   // as a taught range or example: neither ESS nor BREATH ("NEITHER")
    ESS = 1,
    BREATH = 2,
};

// "ESS" for 1, "BREATH" for 2, "VOICE" for every other value (never "NEITHER").
const char* labelName (Label label) noexcept;

// One captured selection, filled by the session's capture pipeline or built whole by a caller of
// Session::loadCapture (the picture tools, tests); once published it is never changed again.
struct CapturedAudio
{
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> audio;   // one channel per captured channel
};

// Detection parameters. A default-constructed record holds the defaults; the
// record itself enforces no range: the host parameters, the editor and the
// command-line tools limit what they write to the ranges in engine/Parameters.h.
struct DetectionSettings
{
    float essSensitivity = parameters::fractionOfPercent (parameters::essSensitivity.defaultValue);     // fraction 0..1
    float breathSensitivity = parameters::fractionOfPercent (parameters::breathSensitivity.defaultValue);  // fraction 0..1
    float essMinMs = 20.0f;
    float essMaxMs = 600.0f;
    float breathMinMs = 60.0f;
    float breathMaxMs = 3000.0f;
    float essPadMs = parameters::essExtendMs.defaultValue;        // ESS EXTEND
    float breathPadMs = parameters::breathExtendMs.defaultValue;  // BREATH EXTEND
    float essFadeMs = 5.0f;
    float breathFadeMs = 15.0f;
    float teachStrength = parameters::fractionOfPercent (parameters::teachAmount.defaultValue);  // fraction 0..1 (AMOUNT)
    bool breathSnap = true;
    bool essRefine = true;
};

// One labelled half-open range [start, end) of capture samples.
struct Segment
{
    Label label = Label::VOICE;
    int64_t start = 0;
    int64_t end = 0;
};

// The detection result for one capture. Segments are contiguous, cover
// [0, numSamples), and neighbouring segments carry different labels.
struct Segmentation
{
    double sampleRate = 48000.0;
    int64_t numSamples = 0;
    std::vector<Segment> segments;
    float essFadeSamples = 0.0f;
    float breathFadeSamples = 0.0f;

    // Number of segments carrying the label.
    int count (Label label) const noexcept;

    // Index of the segment holding the sample: -1 without segments; samples
    // before the first segment give 0, samples past the end the last index.
    int indexAt (int64_t sample) const noexcept;

    // Label of the segment that indexAt names; VOICE without segments.
    Label labelAt (int64_t sample) const noexcept;
};

// A range of capture samples that the user fixed to a label; wins over the
// detector. Pins belong to the current capture and are never saved.
struct Pin
{
    Label label = Label::VOICE;
    int64_t start = 0;
    int64_t end = 0;
    bool learned = false;        // its statistics are in the examples
    int32_t exampleIndex = -1;   // example learned from it, -1 when none
};

// One analysis frame: 112 floats in a fixed order (the order is the CSV column
// order of the analyser tool and the layout the detector reads).
struct FrameFeatures
{
    static constexpr int numFields = 112;
    static constexpr int numBands = 7;
    static constexpr int numMel = 24;
    static constexpr int embeddingSize = 64;

    float energyDb = 0.0f;             // 0: mean-square level of the unwindowed frame
    float lowDb = 0.0f;                // 1
    float midDb = 0.0f;                // 2
    float highDb = 0.0f;               // 3
    float hfRatioDb = 0.0f;            // 4: high band against low plus middle
    float centroidHz = 0.0f;           // 5
    float flatness = 0.0f;             // 6
    float periodicity = 0.0f;          // 7
    float cepstralPeak = 0.0f;         // 8
    float bandDb[numBands] = {};       // 9..15
    float melDb[numMel] = {};          // 16..39
    float localMaxPeriodicity = 0.0f;  // 40
    float voicedFraction = 0.0f;       // 41
    float msSinceVoiced = 1000.0f;     // 42
    float msUntilVoiced = 1000.0f;     // 43
    float localVoiceLevelDb = -60.0f;  // 44
    float energySlopeDb = 0.0f;        // 45
    float essScore = 0.0f;             // 46
    float breathScore = 0.0f;          // 47
    float embedding[embeddingSize] = {};  // 48..111

    // Field i (0..111) in the fixed order.
    float field (int i) const noexcept       { return asArray()[i]; }
    const float* asArray() const noexcept    { return &energyDb; }
    float* asArray() noexcept                { return &energyDb; }

    // Names of the 112 fields in order ("bandDb0".., "melDb0".., "embedding0"..).
    static const char* fieldName (int i) noexcept;
};

static_assert (sizeof (FrameFeatures) == FrameFeatures::numFields * sizeof (float), "FrameFeatures must be 112 packed floats");
static_assert (offsetof (FrameFeatures, bandDb) == 9 * sizeof (float), "field order");
static_assert (offsetof (FrameFeatures, melDb) == 16 * sizeof (float), "field order");
static_assert (offsetof (FrameFeatures, localMaxPeriodicity) == 40 * sizeof (float), "field order");
static_assert (offsetof (FrameFeatures, essScore) == 46 * sizeof (float), "field order");
static_assert (offsetof (FrameFeatures, embedding) == 48 * sizeof (float), "field order");

// What segmentations of one shared analysis work out once and keep for the
// next segmentation of it (the evidence that depends on the analysis alone, the
// similarities of its frames to the latest taught examples). It belongs to the
// analysis, so it goes when the analysis goes; a copy of the analysis starts
// without it. Safe to use from several threads at once.
class AnalysisMemo
{
public:
    enum Slot { frameEvidence = 0, teaching = 1, numSlots = 2 };

    AnalysisMemo() = default;
    AnalysisMemo (const AnalysisMemo&) noexcept {}
    AnalysisMemo& operator= (const AnalysisMemo&) noexcept   { clear(); return *this; }

    // Forgets everything kept: the analysis it belongs to was overwritten.
    void clear() noexcept
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (auto& slot : slots)
            slot.reset();
    }

    std::shared_ptr<const void> load (Slot slot) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return slots[slot];
    }

    void store (Slot slot, std::shared_ptr<const void> value) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        slots[slot] = std::move (value);
    }

private:
    mutable std::mutex lock;
    mutable std::shared_ptr<const void> slots[numSlots];
};

// The analysis of one capture; immutable once the analyser hands it out. It is
// shared as a shared pointer to const; the segmentation recognises a shared
// analysis by its owner to keep work done on it in its memo, so a shared
// analysis must not be changed.
struct AnalysisResult : std::enable_shared_from_this<AnalysisResult>
{
    double sampleRate = 48000.0;
    int frameSize = 1024;            // N
    int hop = 256;                   // N / 4
    int channels = 1;
    int64_t numSamples = 0;
    std::vector<FrameFeatures> frames;   // frame i starts at sample i * hop
    float voiceLevelDb = -20.0f;
    float noiseFloorDb = -70.0f;
    int samplesPerBlock = 48;        // samples per 1-millisecond block
    std::vector<float> hfRatio;      // one high-frequency energy ratio per block
    AnalysisMemo memo;               // kept by the segmentation of a shared analysis
};

} // namespace tv
