#pragma once

// Segmentation of an analysed capture into VOICE, ESS and BREATH regions (the
// per-sample stem gains built from it are in GainEnvelope.h).
//
// segmentAnalysis is a pure function of its arguments and of the environment
// variable TV_BREATH_SNAP, and several segmentations may run at once on
// different threads. (A shared analysis keeps in its memo what depends on neither
// the settings nor the strength: the logits of its scores and the similarities
// of its frames to the latest taught examples, only to skip that work when the
// same analysis is segmented again.)
// Its steps, in order: evidence per frame from the detector's scores, the sensitivities and
// the teaching bonus; a three-state decoder (one label per frame); gap merging; removal of too
// short and too long regions; breath snapping to energy dips; padding by the EXTEND settings;
// pins; sample segments; refinement of ESS edges at 1 ms resolution (when it runs, the ESS
// EXTEND is applied there, in samples, instead of in the padding).

#include "Calibration.h"
#include "Types.h"

#include <memory>
#include <utility>
#include <vector>

namespace tv
{

// The capture's segmentation for the given settings and teaching state (null: no
// teaching bonus and no pins). Always a new record, never null. An analysis
// without frames or samples gives one VOICE segment over the whole capture.
std::shared_ptr<const Segmentation> segmentAnalysis (const AnalysisResult& analysis,
                                                     const DetectionSettings& settings,
                                                     const Calibration* calibration);

// Probability thresholds (ESS, BREATH) that the detector's scores must exceed for
// positive evidence: the logistic of 3.5 - 4.2 x sensitivity.
std::pair<float, float> effectiveThresholds (const DetectionSettings& settings);

// ESS and BREATH evidence of every frame, in log-odds: how far the detector's
// score lies above the sensitivity's threshold, plus the teaching bonus of the
// calibration's examples (none when null). A frame whose level is not above the
// noise floor + 6 dB gets -1,000,000 for both.
void computeFrameEvidence (const AnalysisResult& analysis, const DetectionSettings& settings,
                           const Calibration* calibration, std::vector<float>& essEvidence,
                           std::vector<float>& breathEvidence);

// Most likely label of every frame for the given per-frame ESS and BREATH evidence
// (VOICE has evidence 0): a first-order three-state decoder that charges 2 for
// entering ESS or BREATH from VOICE and 4 for switching between them. Ties go to
// VOICE, then ESS, then BREATH. The two vectors have one value per frame.
std::vector<Label> decodeFrameLabels (const std::vector<float>& essEvidence, const std::vector<float>& breathEvidence);

// Tuning of breath snapping. The frame counts follow the analysis's frame rate;
// nine fields can be overridden by the environment variable TV_BREATH_SNAP.
struct BreathSnap
{
    int smoothRadius = 2;          // half-width of the energy smoothing, frames
    int voicedRunLimit = 3;        // a voiced run this long stops a walk, frames
    int maxWalk = 56;              // farthest distance of a walk, frames
    int settleCount = 3;           // settled frames in a row that end a walk
    float maxRiseDb = 9.0f;
    float dipToleranceDb = 3.0f;
    float breathCeiling = 0.5f;    // breath score below which a frame is not breathy
    bool preferFarthest = true;
    bool shapeTest = true;
    float flatToleranceDb = 1.0f;
    float peakDropDb = 30.0f;
    float noiseMarginDb = 6.0f;
    float voicedPeriodicity = 0.75f;
    int noiseWindow = 281;         // frames searched on each side for the noise estimate
    float peakMarginDb = 10.0f;
    float voiceDropDb = 38.0f;

    // The defaults at a frame rate of framesPerMs analysis frames per millisecond.
    static BreathSnap forFrameRate (double framesPerMs) noexcept;

    // Reads up to nine comma-separated values ("%f,%d,%f,%d,%d,%f,%f,%f,%f": ceiling,
    // settle count, dip tolerance, prefer-farthest and shape-test switches, flat
    // tolerance, peak drop, noise margin, voiced periodicity) into the tuning, the
    // same way in every locale. Reading stops at the first value that cannot be
    // read; the fields after it keep their values. Integers beyond 32 bits are
    // saturated, numbers beyond float range become infinite. Returns the number of
    // values read (0 for null, empty or blank text).
    int readOverride (const char* text);
};

} // namespace tv
