#pragma once

// The host's side of one effect instance, as a DAW drives it: it creates the
// three components from the registered factories, initialises them with host
// objects of its own, runs analysis, render and preview passes in windows,
// answers the plug-in's parameter writes (at once on the calling thread, or
// later on a host thread of its own), saves and restores chunks, hands over a
// window container, and destroys the components in any order.
//
// The other components never receive the effect parameters' own address: they
// get a host interface that forwards to the effect parameters while these live
// and answers AAX_ERROR_NULL_OBJECT once the host has destroyed them, as a host
// keeps its components apart. Plain C++ without JUCE.

#include "RecordingCollection.h"

#include "aax_layer/AAX_CEffectGUI.h"
#include "aax_layer/AAX_CEffectParameters.h"
#include "aax_layer/AAX_CHostProcessor.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tv::testhost
{

enum class Component
{
    effectParameters,
    hostProcessor,
    effectGUI,
};

// How the host answers a parameter write from the plug-in.
enum class EchoMode
{
    sameThread,    // at once, inside the write
    otherThread,   // later, on the host's own automation thread
};

// Audio of a selection held in memory: one pointer per channel, each to length
// samples. A null pointer is handed to the plug-in as it is.
struct AudioRef
{
    std::vector<const float*> channels;
    int64_t length = 0;
};

// Audio of a selection read window by window, as a DAW streams it from disk.
struct Selection
{
    int numChannels = 0;
    int64_t length = 0;
    // Fills dest[c][0..n) with the selection's samples start .. start + n - 1.
    std::function<void (int64_t start, int n, float* const* dest)> read;
};

// Receives each rendered window: n samples of every output from start on.
using RenderedWindow = std::function<void (int64_t start, int n, const float* const* rendered)>;

// Called with the fraction of a pass done so far.
using Progress = std::function<void (double)>;

// A chunk as the host stores it: header and data in one block.
struct SavedChunk
{
    AAX_CTypeID id = 0;
    std::vector<char> storage;
    const AAX_SPlugInChunk* chunk() const   { return reinterpret_cast<const AAX_SPlugInChunk*> (storage.data()); }
};

class EffectInstance
{
public:
    struct Options
    {
        float sampleRate = 48000.0f;
        bool offerController = true;
        bool offerHostProcessorDelegate = true;
        bool hostCanForceAnalysis = true;   // ForceAnalyze answers AAX_ERROR_UNIMPLEMENTED when false
        EchoMode echo = EchoMode::sameThread;
        // Called with each automation call of the plug-in as it is recorded, on
        // the thread that made it.
        std::function<void (const std::string&)> automationCall;
        // Whether every automation call and view size request is kept for
        // automationCalls() and requestedViewSizes(). A host that stays open
        // for hours and only watches them through automationCall and
        // viewSizeRequest turns it off: the records grow with every slider
        // step and every step of a resize.
        bool keepRecords = true;
        // Called with each view size the plug-in asks for (height, width), on
        // the thread that asked, before the request returns.
        std::function<void (AAX_Point)> viewSizeRequest;
    };

    explicit EffectInstance (const RecordingDescriptor& effect);
    EffectInstance (const RecordingDescriptor& effect, Options options);
    // Destroys the components still alive: editor host, host processor, effect parameters.
    ~EffectInstance();

    EffectInstance (const EffectInstance&) = delete;
    EffectInstance& operator= (const EffectInstance&) = delete;

    // Creates and initialises the effect parameters, the host processor and the
    // editor host, in this order; answers the first failing result.
    AAX_Result create();
    // Creates and initialises one component (AAX_ERROR_NULL_OBJECT when its
    // factory is missing or returns null).
    AAX_Result create (Component component);
    // Uninitialises (unless told not to) and deletes one component.
    void destroy (Component component, bool uninitializeFirst = true);
    bool exists (Component component) const;

    // Creates and initialises another host processor of this instance, owned by
    // the caller (as when the host opens a second AudioSuite window).
    std::unique_ptr<AAX_IHostProcessor> newHostProcessor();

    // The host's interface to the effect parameters (safe after they are gone).
    AAX_IEffectParameters& parameters() noexcept   { return *parametersInterface; }
    // The components themselves; null when not alive.
    AAX_IHostProcessor* hostProcessor() noexcept   { return processor.get(); }
    AAX_IEffectGUI* effectGUI() noexcept           { return gui.get(); }

    // An analysis pass over the selection.
    AAX_Result analyze (const AudioRef& selection, int windowSize, const Progress& progress = {});
    AAX_Result analyze (const Selection& selection, int windowSize, const Progress& progress = {});
    // A render pass: outputs[c] receives selection.length samples. Window locations
    // are counted from the selection's first sample.
    AAX_Result render (const AudioRef& selection, float* const* outputs, int numOutputs, int windowSize,
                       const Progress& progress = {});
    AAX_Result render (const Selection& selection, int numOutputs, int windowSize, const RenderedWindow& rendered,
                       const Progress& progress = {});
    // A previewed render pass: the preview notification (1) before, (0) after.
    AAX_Result preview (const AudioRef& selection, float* const* outputs, int numOutputs, int windowSize);
    AAX_Result notifyPreview (int32_t value);

    // Ends the pass in progress (analysis, render or preview) after its current
    // window, as the user's stop button does; the pass still gets its post call.
    // Without a pass in progress nothing happens.
    void stopPass() noexcept   { stopRequested.store (true); }

    // Analysis passes the plug-in asked for through ForceAnalyze and the host has not run yet.
    int pendingAnalysisRequests() const noexcept   { return analysisRequests.load(); }
    // Runs one requested analysis pass over the selection, when one is pending.
    AAX_Result runRequestedAnalysis (const AudioRef& selection, int windowSize);

    // Writes as the host makes them (automation, presets): straight to the update call.
    AAX_Result setParameter (AAX_CParamID id, double normalizedValue);
    // A value typed by the user, read through the parameter's own display.
    AAX_Result setParameterFromText (AAX_CParamID id, const std::string& text);
    double parameterValue (AAX_CParamID id);
    // Waits until every write answered on the host's automation thread has arrived.
    void flushParameterEchoes();
    // The plug-in's automation calls, in order ("touch EssPad", "set EssPad 0.5125", "release EssPad", ...);
    // none when the options keep none.
    std::vector<std::string> automationCalls() const;

    AAX_Result saveChunks (std::vector<SavedChunk>& chunks);
    AAX_Result restoreChunks (const std::vector<SavedChunk>& chunks);
    // Whether every saved chunk equals the effect's current state.
    bool chunksMatch (const std::vector<SavedChunk>& chunks);

    // Hands the editor host a window container of the given type, or withdraws it.
    AAX_Result openWindow (int32_t containerType, void* nativeView);
    AAX_Result closeWindow();
    // View sizes the plug-in asked for through the container (height, width);
    // none when the options keep none.
    std::vector<AAX_Point> requestedViewSizes() const;

private:
    struct Host;
    // Hands the plug-in window pointers for the samples start .. start + n - 1.
    using WindowInputs = std::function<const float* const* (int64_t start, int n)>;
    AAX_Result analysisPass (int numChannels, int64_t length, int windowSize, const WindowInputs& inputs, const Progress& progress);
    AAX_Result renderPass (int numInputs, int64_t length, int numOutputs, int windowSize, const WindowInputs& inputs,
                           const std::function<float* const* (int64_t start, int n)>& outputs,
                           const RenderedWindow& rendered, const Progress& progress);

    const RecordingDescriptor& descriptor;
    const Options options;
    std::unique_ptr<Host> host;
    AAX_IEffectParameters* parametersInterface = nullptr;
    std::unique_ptr<AAX_IEffectParameters> effectParameters;
    std::unique_ptr<AAX_IHostProcessor> processor;
    std::unique_ptr<AAX_IEffectGUI> gui;
    std::atomic<int> analysisRequests { 0 };
    std::atomic<bool> stopRequested { false };
};

} // namespace tv::testhost
