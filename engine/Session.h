#pragma once

// The per-instance model: the captured selection with its analysis and
// segmentation, the detection settings, the teaching state and the output stem.
//
// Threads. The host's analysis callbacks fill a capture (beginCapture,
// appendCapture, finishCapture), under a lock of its own: passes of two
// windows may overlap, and the one begun last is the one kept. Edits come from
// host threads and from the message thread; each ends in a new segmentation that
// is computed on the caller's thread outside the lock. The render thread copies
// the segmentation pointer. stateMutex guards the published snapshots, the
// settings, the calibration and the last error text; captureMutex the capture
// being filled (taken before stateMutex when both are needed); requesterMutex
// the analyse requester, which runs while it is held (the session itself
// never takes the other two under it).
//
// Change messages (JUCE, asynchronous, coalesced) tell the editor to re-read the
// whole session: after every finished or abandoned capture pass, every
// re-segmentation of a published analysis, clearCapture, and a change of the
// output mode.

#include "Calibration.h"
#include "Types.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tv
{

class Analyzer;

// Largest capture, in samples over all channels.
constexpr int64_t maxCaptureTotalSamples = 400000000;

// Longest capture in samples per channel: one hour, and at most totalSamples over
// all channels. A rate that is not a positive finite number counts as 48000 Hz,
// a channel count below 1 as 1.
int64_t captureLimit (double sampleRate, int numChannels, int64_t totalSamples = maxCaptureTotalSamples) noexcept;

// "Selection too long to capture: keep it under N minutes." for a limit in
// samples per channel at the rate (whole minutes, rounded down); "... under N
// seconds." when the limit is at least a second but under a minute.
juce::String captureTooLongText (int64_t limit, double sampleRate);

// "Not enough memory to capture this selection."
juce::String captureMemoryText();

class Session : public juce::ChangeBroadcaster
{
public:
    Session();

    // A session whose captures hold at most totalSampleLimit samples over all
    // channels (instead of 400,000,000). For tests and tools that need a small limit.
    explicit Session (int64_t totalSampleLimit);

    ~Session() override;

    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;

    //--- Capture pipeline (host analysis pass) ----------------------------------
    // A pass belongs to the caller that began it, named by its key (the host
    // processor of an AudioSuite window; null for a caller that runs passes
    // only one after another). A pass begun while another is being filled
    // starts over and displaces it: the windows and the end of the displaced
    // pass are ignored, so two windows of one instance whose passes overlap
    // never mix their selections. Calls may come from several threads.
    void beginCapture (double sampleRate, int numChannels, int64_t length, const void* passKey = nullptr);
    void appendCapture (const float* const* channelData, int numChannels, int numSamples, const void* passKey = nullptr);
    void finishCapture (const void* passKey = nullptr);
    // Drops the pass of this key when it is the one being filled and its owner
    // goes away without ending it: nothing is published, the previous capture
    // stays, and the session stops capturing (with a change message).
    void abandonCapture (const void* passKey);

    // Text of the last refused capture, cleared by taking it and by a later
    // capture that is published.
    juce::String takeLastError();

    // Publishes a capture that the caller already holds (analysed here, on the
    // caller's thread); null clears. Must not overlap an analysis pass.
    void loadCapture (std::shared_ptr<const CapturedAudio> capture);
    void clearCapture();

    //--- Snapshots and copies --------------------------------------------------
    // The published capture with the segmentation of its analysis, taken in one
    // step. A caller that uses both (the regions in seconds, the capture's
    // length and place in the timeline) takes them here: read one after the
    // other, a capture published in between pairs the regions of one capture
    // with the rate and length of the other. Both null before the first capture.
    struct Snapshot
    {
        std::shared_ptr<const CapturedAudio> capture;
        std::shared_ptr<const Segmentation> segmentation;
    };
    Snapshot snapshot() const;

    // The snapshot with the calibration and the settings, all taken in one
    // step, for a caller that writes the fixed ranges beside the capture (the
    // label export): the pins belong to the published capture and are cleared
    // when the next one is published, so read after the snapshot they could
    // be those of a capture published in between.
    struct FullSnapshot : Snapshot
    {
        Calibration calibration;
        DetectionSettings settings;
    };
    FullSnapshot fullSnapshot() const;

    std::shared_ptr<const CapturedAudio> capture() const;
    std::shared_ptr<const AnalysisResult> analysis() const;
    std::shared_ptr<const Segmentation> segmentation() const;
    DetectionSettings settings() const;
    Calibration calibration() const;

    //--- Settings ----------------------------------------------------------------
    // The edit runs on a copy under the lock: it must not be empty and must not
    // call back into the session. A change of any value re-segments.
    void updateSettings (const std::function<void (DetectionSettings&)>& edit);
    void setSettings (const DetectionSettings& newSettings);

    //--- Teaching ------------------------------------------------------------------
    // Fixes [start, end) to the label, cutting the other pins around it.
    bool teach (Label label, int64_t start, int64_t end, bool learnNow);
    // Moves pin `index` to [start, end).
    bool setPinRange (int index, int64_t start, int64_t end);
    // Turns every unlearned pin into an example; returns how many were made or refreshed.
    int learnFromPins();
    // Fixes every detected ESS and BREATH region that no pin touches.
    void acceptDetections();
    // Removes every example and pin.
    void clearCalibration();
    // Replaces the examples (the first maxSessionExamples of them); keeps the pins (unlearned when the examples differ).
    void setCalibrationExamples (const Calibration& cal);

    // The session keeps at most this many examples: no more are ever read back
    // from the saved bytes.
    static constexpr int maxSessionExamples = Calibration::maxStoredExamples;

    //--- Output stem -----------------------------------------------------------------
    void setOutputMode (Label label);

    //--- Analyse requester -------------------------------------------------------------
    void setAnalyzeRequester (const void* owner, std::function<void()> newRequester);
    void clearAnalyzeRequester (const void* owner);
    bool canRequestAnalysis() const;
    // Calls the requester (under its lock); false when none is registered.
    bool requestAnalysis();

    //--- Lock-free state shared with the host's threads and the editor ---------------------
    // Whether the host is previewing (set from the host's preview notification).
    bool previewing() const noexcept                 { return previewingFlag.load(); }
    void setPreviewing (bool on) noexcept            { previewingFlag.store (on); }
    // The host preview's position in capture samples, -1 when none.
    int64_t previewPosition() const noexcept         { return previewAt.load(); }
    void setPreviewPosition (int64_t sample) noexcept { previewAt.store (sample); }
    // Whether an analysis pass is in progress (between beginCapture and finishCapture).
    bool capturing() const noexcept                  { return capturingFlag.load(); }
    // The stem the render writes, as a Label number; changed with setOutputMode.
    int32_t outputMode() const noexcept              { return stemOf (outputState.load()); }
    // How many times the stem has changed so far. Two equal readings saw no
    // change in between, not even one that was undone again (VOICE, ESS,
    // VOICE), which two equal readings of outputMode() cannot tell.
    uint32_t outputChanges() const noexcept          { return (uint32_t) (outputState.load() >> 32); }

private:
    std::atomic<bool> previewingFlag { false };
    std::atomic<int64_t> previewAt { -1 };
    std::atomic<bool> capturingFlag { false };
    // The stem in the low 32 bits and the number of its changes in the high
    // ones: one word, so that a change and its count are never seen apart.
    std::atomic<uint64_t> outputState { (uint32_t) Label::VOICE };
    static int32_t stemOf (uint64_t state) noexcept  { return (int32_t) (uint32_t) state; }

    void refuseCapture (const juce::String& text);
    Analyzer& freshAnalyser();
    void resetAnalyser() noexcept;
    void publishCapture (std::shared_ptr<const CapturedAudio> capture, std::shared_ptr<const AnalysisResult> analysisResult);
    void resegment();

    // Called with stateMutex held whenever the settings or the calibration change.
    void markEdited() noexcept { ++editVersion; }

    mutable std::mutex stateMutex;
    // Guards the capture being filled, its owner and the analyser: the passes
    // of two windows may call at once. Taken before stateMutex, never after it.
    std::mutex captureMutex;
    const void* captureOwner = nullptr;   // key of the pass being filled
    std::unique_ptr<CapturedAudio> pending;
    int64_t capturedSamples = 0;
    // Made for each pass and dropped after an allocation failure, which gives
    // back everything the failed capture had reserved.
    std::unique_ptr<Analyzer> analyser;
    juce::String lastError;

    mutable std::mutex requesterMutex;
    const void* requesterOwner = nullptr;
    std::function<void()> requester;

    std::shared_ptr<const CapturedAudio> publishedCapture;
    std::shared_ptr<const AnalysisResult> publishedAnalysis;
    std::shared_ptr<const Segmentation> publishedSegmentation;
    DetectionSettings currentSettings;
    Calibration currentCalibration;
    uint64_t editVersion = 0;   // counts changes of settings and calibration

    const int64_t totalSampleLimit;
};

} // namespace tv
