/*
 * Hosts one AAX effect for tests. Each of the effect parameters, host processor and GUI is built
 * from the descriptor's factories and initialised with its own IACFUnknown host object, which
 * offers only the services the options allow. The other components reach the effect parameters
 * only through a forwarding interface, and that interface is cut before the parameters are
 * deleted. Analysis, render and preview passes feed audio window by window, from memory or from a
 * streamed selection. Parameter writes the plug-in posts are logged and echoed back as updates,
 * either inline or from a worker thread. Chunks can be saved, restored and compared, and a GUI
 * window opened on a recorded view container.
 */
#include "EffectInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <shared_mutex>

namespace tv::testhost
{

namespace
{
// The host's interface to the effect parameters handed to the other components:
// forwards while the effect parameters live, AAX_ERROR_NULL_OBJECT afterwards. A
// call in progress finishes before the effect parameters are let go.
class ParametersInterface final : public AAX_IEffectParameters
{
public:
    // The exclusive lock waits for every forwarded call holding the shared lock. Once attach
    // (nullptr) returns, no call is still running inside the old target.
    void attach (AAX_IEffectParameters* p)
    {
        std::unique_lock<std::shared_mutex> lock (mutex);
        target = p;
    }

    // Shared locks let calls from several threads forward at once. With no target the call is not
    // made and AAX_ERROR_NULL_OBJECT is returned.
    template <typename Call>
    AAX_Result forward (Call&& call) const
    {
        std::shared_lock<std::shared_mutex> lock (mutex);
        return target != nullptr ? call (*target) : AAX_ERROR_NULL_OBJECT;
    }

// Each override captures its arguments by reference and passes them unchanged to the same method
// on the target.
#define TV_FORWARD(signature, call) \
    AAX_Result signature override { return forward ([&] (auto& t) { return t.call; }); }

    TV_FORWARD (Initialize (IACFUnknown* h), Initialize (h))
    TV_FORWARD (Uninitialize(), Uninitialize())
    TV_FORWARD (NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size), NotificationReceived (type, data, size))
    TV_FORWARD (GetNumberOfParameters (int32_t* count) const, GetNumberOfParameters (count))
    TV_FORWARD (GetMasterBypassParameter (AAX_IString* id) const, GetMasterBypassParameter (id))
    TV_FORWARD (GetParameterIndex (AAX_CParamID id, int32_t* index) const, GetParameterIndex (id, index))
    TV_FORWARD (GetParameterIDFromIndex (int32_t index, AAX_IString* id) const, GetParameterIDFromIndex (index, id))
    TV_FORWARD (GetParameterName (AAX_CParamID id, AAX_IString* name) const, GetParameterName (id, name))
    TV_FORWARD (GetParameterIsAutomatable (AAX_CParamID id, AAX_CBoolean* a) const, GetParameterIsAutomatable (id, a))
    TV_FORWARD (GetParameterNumberOfSteps (AAX_CParamID id, int32_t* steps) const, GetParameterNumberOfSteps (id, steps))
    TV_FORWARD (GetParameterType (AAX_CParamID id, AAX_EParameterType* type) const, GetParameterType (id, type))
    TV_FORWARD (GetParameterValueString (AAX_CParamID id, AAX_IString* text, int32_t max) const, GetParameterValueString (id, text, max))
    TV_FORWARD (GetParameterValueFromString (AAX_CParamID id, double* v, const AAX_IString& text) const, GetParameterValueFromString (id, v, text))
    TV_FORWARD (GetParameterDefaultNormalizedValue (AAX_CParamID id, double* v) const, GetParameterDefaultNormalizedValue (id, v))
    TV_FORWARD (GetParameterNormalizedValue (AAX_CParamID id, double* v) const, GetParameterNormalizedValue (id, v))
    TV_FORWARD (SetParameterNormalizedValue (AAX_CParamID id, double v), SetParameterNormalizedValue (id, v))
    TV_FORWARD (TouchParameter (AAX_CParamID id), TouchParameter (id))
    TV_FORWARD (ReleaseParameter (AAX_CParamID id), ReleaseParameter (id))
    TV_FORWARD (UpdateParameterNormalizedValue (AAX_CParamID id, double v, AAX_EUpdateSource s), UpdateParameterNormalizedValue (id, v, s))
    TV_FORWARD (GetNumberOfChunks (int32_t* count) const, GetNumberOfChunks (count))
    TV_FORWARD (GetChunkIDFromIndex (int32_t index, AAX_CTypeID* id) const, GetChunkIDFromIndex (index, id))
    TV_FORWARD (GetChunkSize (AAX_CTypeID id, uint32_t* size) const, GetChunkSize (id, size))
    TV_FORWARD (GetChunk (AAX_CTypeID id, AAX_SPlugInChunk* chunk) const, GetChunk (id, chunk))
    TV_FORWARD (SetChunk (AAX_CTypeID id, const AAX_SPlugInChunk* chunk), SetChunk (id, chunk))
    TV_FORWARD (CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* eq) const, CompareActiveChunk (chunk, eq))
    TV_FORWARD (GetCustomData (AAX_CTypeID type, uint32_t size, void* data, uint32_t* written) const, GetCustomData (type, size, data, written))
#undef TV_FORWARD

private:
    mutable std::shared_mutex mutex;
    AAX_IEffectParameters* target = nullptr;
};

class Controller final : public AAX_IController
{
public:
    explicit Controller (float rate) : sampleRate (rate) {}
    AAX_Result GetSampleRate (AAX_CSampleRate* rate) const override
    {
        // A null out-pointer is rejected rather than written through.
        if (rate == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        *rate = sampleRate;
        return AAX_SUCCESS;
    }

private:
    const float sampleRate;
};

// The host's automation: records the plug-in's requests and answers each write
// with an update, at once or on its own thread.
class Automation final : public AAX_IAutomationDelegate
{
public:
    // The worker thread exists only in otherThread mode. In sameThread mode each echo is delivered
    // inside PostSetValueRequest itself.
    Automation (AAX_IEffectParameters& effect, EchoMode mode, std::function<void (const std::string&)> observer, bool keepCalls)
        : target (effect), echo (mode), notify (std::move (observer)), keep (keepCalls)
    {
        if (echo == EchoMode::otherThread)
            worker = std::thread ([this] { run(); });
    }

    // run returns only when stopping is set and the queue is empty, so requests already queued are
    // still delivered before the join.
    ~Automation() override
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
    }

    AAX_Result RegisterParameter (AAX_CParamID id) override     { return record ("register", id); }
    AAX_Result UnregisterParameter (AAX_CParamID id) override   { return record ("unregister", id); }
    AAX_Result PostTouchRequest (AAX_CParamID id) override      { return record ("touch", id); }
    AAX_Result PostReleaseRequest (AAX_CParamID id) override    { return record ("release", id); }

    // %.17g gives enough digits for the double to read back exactly, so a log line looks like "set
    // <id> 0.5".
    AAX_Result PostSetValueRequest (AAX_CParamID id, double value) override
    {
        char number[32];
        std::snprintf (number, sizeof (number), " %.17g", value);
        record ("set", id, number);
        // Here the update reaches the effect before the plug-in's request returns, that is,
        // re-entrantly within its own call.
        if (echo == EchoMode::sameThread)
        {
            target.UpdateParameterNormalizedValue (id, value, AAX_eUpdateSource_Parameter);
            return AAX_SUCCESS;
        }
        {
            std::lock_guard<std::mutex> lock (mutex);
            // The id is copied into a std::string, so the plug-in's pointer need not stay valid
            // until the worker delivers it.
            queue.emplace_back (id, value);
        }
        wake.notify_all();
        return AAX_SUCCESS;
    }

    // delivering covers a request that has been popped but whose update is still running unlocked.
    // Testing it keeps flush from returning too early. With nothing queued, flush returns at once.
    void flush()
    {
        std::unique_lock<std::mutex> lock (mutex);
        drained.wait (lock, [this] { return queue.empty() && ! delivering; });
    }

    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

private:
    // A null id is logged as "(null)". The log is kept only when keep is set. The observer runs
    // outside the mutex.
    AAX_Result record (const char* what, AAX_CParamID id, const char* extra = "")
    {
        const std::string call = std::string (what) + " " + (id != nullptr ? id : "(null)") + extra;
        if (keep)
        {
            std::lock_guard<std::mutex> lock (mutex);
            log.push_back (call);
        }
        if (notify)
            notify (call);
        return AAX_SUCCESS;
    }

    // The lock is released around each update, so an update that makes the plug-in post another
    // set request can take the mutex without deadlock.
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            wake.wait (lock, [this] { return stopping || ! queue.empty(); });
            if (queue.empty() && stopping)
                return;
            auto request = queue.front();
            queue.pop_front();
            delivering = true;
            lock.unlock();
            target.UpdateParameterNormalizedValue (request.first.c_str(), request.second, AAX_eUpdateSource_Parameter);
            lock.lock();
            delivering = false;
            // drained is signalled only when the queue empties; flush's predicate also checks
            // delivering before it wakes.
            if (queue.empty())
                drained.notify_all();
        }
    }

    AAX_IEffectParameters& target;
    const EchoMode echo;
    const std::function<void (const std::string&)> notify;
    const bool keep;
    mutable std::mutex mutex;
    std::condition_variable wake, drained;
    std::deque<std::pair<std::string, double>> queue;
    bool delivering = false;
    bool stopping = false;
    std::vector<std::string> log;
    std::thread worker;
};

// ForceAnalyze only counts requests in the shared counter. runRequestedAnalysis later takes them
// one at a time.
class ProcessorDelegate final : public AAX_IHostProcessorDelegate
{
public:
    ProcessorDelegate (std::atomic<int>& requests, bool available) : pending (requests), canAnalyze (available) {}
    AAX_Result ForceAnalyze() override
    {
        if (! canAnalyze)
            return AAX_ERROR_UNIMPLEMENTED;
        ++pending;   // the host runs the pass later, after the request has returned
        return AAX_SUCCESS;
    }

private:
    std::atomic<int>& pending;
    const bool canAnalyze;
};

// openWindow sets type and native before handing this container to the GUI. Size requests are
// recorded under mutex when keep is set, and passed to the observer either way.
class View final : public AAX_IViewContainer
{
public:
    View (std::function<void (AAX_Point)> observer, bool keepSizes) : notify (std::move (observer)), keep (keepSizes) {}

    int32_t type = AAX_eViewContainer_Type_NULL;
    void* native = nullptr;
    std::vector<AAX_Point> sizes;
    mutable std::mutex mutex;

    int32_t GetType() override   { return type; }
    void* GetPtr() override      { return native; }
    AAX_Result SetViewSize (AAX_Point& size) override
    {
        if (keep)
        {
            std::lock_guard<std::mutex> lock (mutex);
            sizes.push_back (size);
        }
        if (notify)
            notify (size);
        return AAX_SUCCESS;
    }

private:
    const std::function<void (AAX_Point)> notify;
    const bool keep;
};

// What one component is initialised with.
struct ComponentHost final : IACFUnknown
{
    // A null member here means that service is not offered to the component this object is given
    // to.
    AAX_IController* controller = nullptr;
    AAX_IAutomationDelegate* automation = nullptr;
    AAX_IHostProcessorDelegate* delegate = nullptr;
    AAX_IEffectParameters* effect = nullptr;
    AAX_IViewContainer* view = nullptr;

    AAX_IController* GetController() override                       { return controller; }
    AAX_IAutomationDelegate* GetAutomationDelegate() override       { return automation; }
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate() override { return delegate; }
    AAX_IEffectParameters* GetEffectParameters() override           { return effect; }
    AAX_IViewContainer* GetViewContainer() override                 { return view; }
};
} // namespace

struct EffectInstance::Host
{
    // effectInterface is declared before automation, so automation is destroyed first. Its worker
    // is joined while the interface it updates still exists.
    Host (const Options& options, std::atomic<int>& requests)
        : controller (options.sampleRate),
          automation (effectInterface, options.echo, options.automationCall, options.keepRecords),
          delegate (requests, options.hostCanForceAnalysis),
          view (options.viewSizeRequest, options.keepRecords)
    {
        // The controller is offered to all three components, or to none when offerController is
        // false.
        AAX_IController* c = options.offerController ? &controller : nullptr;
        forParameters.controller = c;
        // Only the parameters component receives the automation delegate. The processor and GUI
        // get the forwarding interface, and window carries only the view.
        forParameters.automation = &automation;
        forProcessor.controller = c;
        forProcessor.effect = &effectInterface;
        forProcessor.delegate = options.offerHostProcessorDelegate ? &delegate : nullptr;
        forGUI.controller = c;
        forGUI.effect = &effectInterface;
        window.view = &view;
    }

    ParametersInterface effectInterface;
    Controller controller;
    Automation automation;
    ProcessorDelegate delegate;
    View view;
    ComponentHost forParameters, forProcessor, forGUI, window;
};

EffectInstance::EffectInstance (const RecordingDescriptor& effect) : EffectInstance (effect, Options {}) {}

// parametersInterface is set to the forwarding interface, not to the effect parameters themselves,
// so calls through it fail cleanly once the parameters are gone.
EffectInstance::EffectInstance (const RecordingDescriptor& effect, Options opts)
    : descriptor (effect), options (opts), host (std::make_unique<Host> (options, analysisRequests))
{
    parametersInterface = &host->effectInterface;
}

// Components are destroyed in reverse order of creation, so the effect parameters go last.
EffectInstance::~EffectInstance()
{
    destroy (Component::effectGUI);
    destroy (Component::hostProcessor);
    destroy (Component::effectParameters);
}

AAX_Result EffectInstance::create()
{
    // Creation stops at the first failure; components created before it are left in place.
    for (auto c : { Component::effectParameters, Component::hostProcessor, Component::effectGUI })
        if (const auto result = create (c); result != AAX_SUCCESS)
            return result;
    return AAX_SUCCESS;
}

AAX_Result EffectInstance::create (Component component)
{
    // An existing instance is uninitialised and deleted first, so create can be called again to
    // replace a component.
    destroy (component);
    switch (component)
    {
        case Component::effectParameters:
        {
            auto factory = descriptor.effectParametersFactory();
            effectParameters.reset (factory != nullptr ? factory() : nullptr);
            if (effectParameters == nullptr)
                return AAX_ERROR_NULL_OBJECT;
            // Attaching before Initialize lets calls made through the interface during
            // initialisation reach the new parameters.
            host->effectInterface.attach (effectParameters.get());
            return effectParameters->Initialize (&host->forParameters);
        }
        case Component::hostProcessor:
        {
            auto factory = descriptor.hostProcessorFactory();
            processor.reset (factory != nullptr ? factory() : nullptr);
            return processor != nullptr ? processor->Initialize (&host->forProcessor) : AAX_ERROR_NULL_OBJECT;
        }
        case Component::effectGUI:
        {
            auto factory = descriptor.effectGUIFactory();
            gui.reset (factory != nullptr ? factory() : nullptr);
            return gui != nullptr ? gui->Initialize (&host->forGUI) : AAX_ERROR_NULL_OBJECT;
        }
    }
    // Reached only for a value outside the three enumerators.
    return AAX_ERROR_INVALID_ARGUMENT;
}

// Builds an extra processor that this object does not keep, sharing the forProcessor host. Null
// when there is no factory or Initialize fails.
std::unique_ptr<AAX_IHostProcessor> EffectInstance::newHostProcessor()
{
    auto factory = descriptor.hostProcessorFactory();
    std::unique_ptr<AAX_IHostProcessor> extra (factory != nullptr ? factory() : nullptr);
    if (extra != nullptr && extra->Initialize (&host->forProcessor) != AAX_SUCCESS)
        extra.reset();
    return extra;
}

// With uninitializeFirst false the component is deleted without Uninitialize.
void EffectInstance::destroy (Component component, bool uninitializeFirst)
{
    switch (component)
    {
        case Component::effectParameters:
            if (effectParameters != nullptr)
            {
                host->effectInterface.attach (nullptr);   // no further calls reach it
                if (uninitializeFirst)
                    effectParameters->Uninitialize();
                effectParameters.reset();
            }
            break;
        case Component::hostProcessor:
            if (processor != nullptr && uninitializeFirst)
                processor->Uninitialize();
            processor.reset();
            break;
        case Component::effectGUI:
            if (gui != nullptr && uninitializeFirst)
                gui->Uninitialize();
            gui.reset();
            break;
    }
}

bool EffectInstance::exists (Component component) const
{
    switch (component)
    {
        case Component::effectParameters: return effectParameters != nullptr;
        case Component::hostProcessor:    return processor != nullptr;
        case Component::effectGUI:        return gui != nullptr;
    }
    return false;
}

//==============================================================================
namespace
{
// A total of zero or less reports 1.0, complete.
void report (const Progress& progress, int64_t done, int64_t total)
{
    if (progress)
        progress (total > 0 ? double (done) / double (total) : 1.0);
}

// A stop request counts only for the pass that is running when it is made.
struct PassScope
{
    // The flag is cleared on entry, dropping any request made before the pass, and again on exit,
    // so a late request does not stop the next pass.
    explicit PassScope (std::atomic<bool>& stopFlag) : stop (stopFlag)   { stop.store (false); }
    ~PassScope()                                                         { stop.store (false); }
    std::atomic<bool>& stop;
};

// Window pointers into audio held in memory.
struct MemoryWindows
{
    // No audio is copied: each call offsets every channel pointer by start, and null channels stay
    // null.
    explicit MemoryWindows (const AudioRef& a) : audio (a), pointers (a.channels.size()) {}

    const float* const* at (int64_t start)
    {
        for (size_t c = 0; c < audio.channels.size(); ++c)
            pointers[c] = audio.channels[c] != nullptr ? audio.channels[c] + start : nullptr;
        return pointers.data();
    }

    const AudioRef& audio;
    std::vector<const float*> pointers;
};

// A window-sized buffer per channel that a streamed selection is read into.
struct StreamWindows
{
    // A negative channel count gives no buffers. Each channel gets one buffer of windowSize
    // floats, reached through a writable and a read-only pointer array.
    StreamWindows (const Selection& s, int windowSize)
        : selection (s), storage ((size_t) std::max (0, s.numChannels), std::vector<float> ((size_t) windowSize)),
          writable (storage.size()), readable (storage.size())
    {
        for (size_t c = 0; c < storage.size(); ++c)
            readable[c] = writable[c] = storage[c].data();
    }

    const float* const* at (int64_t start, int n)
    {
        // Without a read function the buffers keep their previous contents, which are zeros before
        // the first window.
        if (selection.read)
            selection.read (start, n, writable.data());
        return readable.data();
    }

    const Selection& selection;
    std::vector<std::vector<float>> storage;
    std::vector<float*> writable;
    std::vector<const float*> readable;
};
} // namespace

AAX_Result EffectInstance::analysisPass (int numChannels, int64_t length, int windowSize, const WindowInputs& inputs,
                                         const Progress& progress)
{
    if (processor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    int64_t srcStart = 0, srcEnd = length, dstStart = 0, dstEnd = 0;
    processor->InitOutputBounds (&srcStart, &srcEnd, &dstStart, &dstEnd);

    // The scope must exist before the loop, because its constructor clears any stop made before
    // the pass.
    const PassScope scope (stopRequested);
    AAX_Result result = processor->PreAnalyze (numChannels, numChannels);
    // The loop stops at the first failed window, at the end, or on a stop request. PostAnalyze
    // runs in every case, even after a failed PreAnalyze, and the first failure outranks its
    // result.
    for (int64_t pos = 0; result == AAX_SUCCESS && pos < length && ! stopRequested.load(); pos += windowSize)
    {
        // For example, length 10000 and windowSize 4096 give n of 4096, 4096 and 1808.
        int32_t n = (int32_t) std::min<int64_t> (windowSize, length - pos);
        const float* const* window = inputs (pos, n);
        processor->SetLocation (pos);
        // The plug-in may change n through the pointer. That n feeds progress, but pos still
        // advances by windowSize.
        result = processor->AnalyzeAudio (window, numChannels, &n);
        report (progress, pos + n, length);
    }
    const AAX_Result post = processor->PostAnalyze();
    return result != AAX_SUCCESS ? result : post;
}

AAX_Result EffectInstance::renderPass (int numInputs, int64_t length, int numOutputs, int windowSize, const WindowInputs& inputs,
                                       const std::function<float* const* (int64_t start, int n)>& outputs,
                                       const RenderedWindow& rendered, const Progress& progress)
{
    if (processor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    int64_t srcStart = 0, srcEnd = length, dstStart = 0, dstEnd = 0;
    processor->InitOutputBounds (&srcStart, &srcEnd, &dstStart, &dstEnd);

    const PassScope scope (stopRequested);
    // windowSize is passed as the largest window any RenderAudio call will receive.
    AAX_Result result = processor->PreRender (numInputs, numOutputs, windowSize);
    for (int64_t pos = 0; result == AAX_SUCCESS && pos < length && ! stopRequested.load(); pos += windowSize)
    {
        int32_t n = (int32_t) std::min<int64_t> (windowSize, length - pos);
        const float* const* in = inputs (pos, n);
        float* const* out = outputs (pos, n);
        processor->SetLocation (pos);
        result = processor->RenderAudio (in, numInputs, out, numOutputs, &n);
        // The callback sees only successful windows, with n as RenderAudio left it.
        if (result == AAX_SUCCESS && rendered)
            rendered (pos, n, out);
        report (progress, pos + n, length);
    }
    const AAX_Result post = processor->PostRender();
    return result != AAX_SUCCESS ? result : post;
}

AAX_Result EffectInstance::analyze (const AudioRef& selection, int windowSize, const Progress& progress)
{
    MemoryWindows windows (selection);
    // A window size below 1 is raised to 1 so the loop always advances.
    return analysisPass ((int) selection.channels.size(), selection.length, std::max (1, windowSize),
                         [&windows] (int64_t start, int) { return windows.at (start); }, progress);
}

AAX_Result EffectInstance::analyze (const Selection& selection, int windowSize, const Progress& progress)
{
    // The size is clamped before StreamWindows is built, so its buffers match the windows
    // requested.
    windowSize = std::max (1, windowSize);
    StreamWindows windows (selection, windowSize);
    return analysisPass (selection.numChannels, selection.length, windowSize,
                         [&windows] (int64_t start, int n) { return windows.at (start, n); }, progress);
}

AAX_Result EffectInstance::render (const AudioRef& selection, float* const* outputs, int numOutputs, int windowSize,
                                   const Progress& progress)
{
    MemoryWindows windows (selection);
    std::vector<float*> out ((size_t) std::max (0, numOutputs));
    // out is refilled for each window with every output channel offset by start, so the plug-in
    // writes straight into the caller's arrays.
    return renderPass ((int) selection.channels.size(), selection.length, numOutputs, std::max (1, windowSize),
                       [&windows] (int64_t start, int) { return windows.at (start); },
                       [&] (int64_t start, int) {
                           for (size_t c = 0; c < out.size(); ++c)
                               out[c] = outputs[c] != nullptr ? outputs[c] + start : nullptr;
                           return out.data();
                       },
                       {}, progress);
}

AAX_Result EffectInstance::render (const Selection& selection, int numOutputs, int windowSize, const RenderedWindow& rendered,
                                   const Progress& progress)
{
    windowSize = std::max (1, windowSize);
    StreamWindows windows (selection, windowSize);
    // One window-sized buffer per output is reused for every window. rendered must take what it
    // needs before the next window overwrites it.
    std::vector<std::vector<float>> storage ((size_t) std::max (0, numOutputs), std::vector<float> ((size_t) windowSize));
    std::vector<float*> out (storage.size());
    for (size_t c = 0; c < storage.size(); ++c)
        out[c] = storage[c].data();
    return renderPass (selection.numChannels, selection.length, numOutputs, windowSize,
                       [&windows] (int64_t start, int n) { return windows.at (start, n); },
                       [&out] (int64_t, int) { return out.data(); }, rendered, progress);
}

AAX_Result EffectInstance::notifyPreview (int32_t value)
{
    // The value travels as a pointer to a 32-bit int, with its size.
    return parameters().NotificationReceived (AAX_eNotificationEvent_ASPreviewState, &value, sizeof (value));
}

AAX_Result EffectInstance::preview (const AudioRef& selection, float* const* outputs, int numOutputs, int windowSize)
{
    // Preview brackets a normal in-memory render with states 1 and 0; their results are not
    // checked and the render's result is returned.
    notifyPreview (1);
    const AAX_Result result = render (selection, outputs, numOutputs, windowSize);
    notifyPreview (0);
    return result;
}

// Takes one pending ForceAnalyze request, if any, and runs one analysis for it. With none pending
// it returns success without a pass; with 2 pending, one is left.
AAX_Result EffectInstance::runRequestedAnalysis (const AudioRef& selection, int windowSize)
{
    int pending = analysisRequests.load();
    // On failure compare_exchange_weak reloads pending, so the loop retries with the current count
    // and gives up once it reaches zero.
    while (pending > 0 && ! analysisRequests.compare_exchange_weak (pending, pending - 1)) {}
    if (pending <= 0)
        return AAX_SUCCESS;
    return analyze (selection, windowSize);
}

//==============================================================================
AAX_Result EffectInstance::setParameter (AAX_CParamID id, double normalizedValue)
{
    // The value goes straight to UpdateParameterNormalizedValue as a parameter-source update, not
    // through the plug-in's automation request path.
    return parameters().UpdateParameterNormalizedValue (id, normalizedValue, AAX_eUpdateSource_Parameter);
}

AAX_Result EffectInstance::setParameterFromText (AAX_CParamID id, const std::string& text)
{
    double normalized = 0.0;
    // The plug-in converts the text. If conversion fails its result is returned and nothing is
    // set.
    if (const auto result = parameters().GetParameterValueFromString (id, &normalized, AAX_CString (text)); result != AAX_SUCCESS)
        return result;
    return setParameter (id, normalized);
}

double EffectInstance::parameterValue (AAX_CParamID id)
{
    // NaN stays when the call fails or does not write the value.
    double value = std::nan ("");
    parameters().GetParameterNormalizedValue (id, &value);
    return value;
}

void EffectInstance::flushParameterEchoes()
{
    host->automation.flush();
}

std::vector<std::string> EffectInstance::automationCalls() const
{
    return host->automation.calls();
}

//==============================================================================
AAX_Result EffectInstance::saveChunks (std::vector<SavedChunk>& chunks)
{
    // The list is cleared first. On a failure it keeps the chunks read before it, and the failing
    // result is returned.
    chunks.clear();
    int32_t count = 0;
    if (const auto result = parameters().GetNumberOfChunks (&count); result != AAX_SUCCESS)
        return result;

    for (int32_t i = 0; i < count; ++i)
    {
        SavedChunk saved;
        uint32_t size = 0;
        if (auto result = parameters().GetChunkIDFromIndex (i, &saved.id); result != AAX_SUCCESS)
            return result;
        if (auto result = parameters().GetChunkSize (saved.id, &size); result != AAX_SUCCESS)
            return result;
        // The buffer is zero-filled at AAX_ChunkAllocationSize of the data size, and fSize is set
        // to that data size before GetChunk fills it.
        saved.storage.assign ((size_t) AAX_ChunkAllocationSize (size), 0);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (saved.storage.data());
        chunk->fSize = (int32_t) size;
        if (auto result = parameters().GetChunk (saved.id, chunk); result != AAX_SUCCESS)
            return result;
        chunks.push_back (std::move (saved));
    }
    return AAX_SUCCESS;
}

// Every chunk is attempted even after a failure; the first failing result is the one returned.
AAX_Result EffectInstance::restoreChunks (const std::vector<SavedChunk>& chunks)
{
    AAX_Result first = AAX_SUCCESS;
    for (const auto& saved : chunks)
        if (const auto result = parameters().SetChunk (saved.id, saved.chunk()); result != AAX_SUCCESS && first == AAX_SUCCESS)
            first = result;
    return first;
}

bool EffectInstance::chunksMatch (const std::vector<SavedChunk>& chunks)
{
    for (const auto& saved : chunks)
    {
        AAX_CBoolean equal = 0;
        // A failed comparison counts as a mismatch. An empty list matches.
        if (parameters().CompareActiveChunk (saved.chunk(), &equal) != AAX_SUCCESS || equal == 0)
            return false;
    }
    return true;
}

//==============================================================================
AAX_Result EffectInstance::openWindow (int32_t containerType, void* nativeView)
{
    if (gui == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // These are recorded before SetViewContainer so the plug-in's GetType and GetPtr calls during
    // it see them.
    host->view.type = containerType;
    host->view.native = nativeView;
    return gui->SetViewContainer (&host->window);
}

AAX_Result EffectInstance::closeWindow()
{
    // Passing a null container is how the GUI is told the window is gone.
    return gui != nullptr ? gui->SetViewContainer (nullptr) : AAX_ERROR_NULL_OBJECT;
}

std::vector<AAX_Point> EffectInstance::requestedViewSizes() const
{
    // The sizes are copied under the view's mutex because SetViewSize may append from another
    // thread.
    std::lock_guard<std::mutex> lock (host->view.mutex);
    return host->view.sizes;
}

} // namespace tv::testhost
