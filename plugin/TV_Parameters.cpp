/*
 * Implements the effect-parameters component. The constructor makes the instance's session, and
 * EffectInit registers the bypass, four float parameters and the stem parameter, then pushes their
 * values into the session. Every later host update goes through the base first and then through
 * syncSession, which re-reads all parameters. Custom data hands out the session's address or a
 * share in it, and the preview notification is forwarded to the session. Chunk index 1 carries the
 * session's calibration examples as bytes: GetChunkSize fills chunkCache under chunkMutex, and the
 * GetChunk that follows copies those same bytes.
 */
#include "TV_Parameters.h"

#include "aax_layer/AAX_Displays.h"
#include "aax_layer/AAX_Tapers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// GetChunk zeroes the whole header name field and then copies these characters without their
// terminating zero.
constexpr char calibrationChunkName[] = "TALVERO calibration";
// Header version that GetChunk stamps on each calibration chunk it fills.
constexpr int32_t calibrationChunkVersion = 1;

// NaN becomes 0 and everything else is clamped into 0..1. An out-of-range editor value therefore
// still reaches the host as a legal normalised value; for example, an extend below the range
// minimum gives a negative ratio, which becomes 0.
double clampNormalized (double n) noexcept
{
    return std::isnan (n) ? 0.0 : std::clamp (n, 0.0, 1.0);
}

// Sensitivity in percent and extend in milliseconds share their shape.
void addFloatParameter (AAX_CParameterManager& manager, AAX_CParamID id, const char* name, const tv::ValueRange& range,
                        const char* unit)
{
    // The taper is linear over the range's minimum..maximum, and the default comes from the range.
    // The display shows two decimals followed by the unit string. The parameter is allocated here
    // and handed to the manager by pointer.
    auto* p = new AAX_CParameter<float> (id, name, range.defaultValue, AAX_CLinearTaperDelegate<float, 0> (range.minimum, range.maximum),
                                         AAX_CUnitDisplayDelegateDecorator<float> (AAX_CNumberDisplayDelegate<float, 2u, 0u>(), unit),
                                         true);
    // The step count comes from the engine's range, so host controls move in the increments that
    // range defines.
    p->SetNumberOfSteps (range.numberOfSteps());
    manager.AddParameter (p);
}
} // namespace

// Runs after juceInitialiser, the member declared before session, so JUCE's message system already
// exists when TV_MakeSession creates the session.
TV_Parameters::TV_Parameters() : session (TV_MakeSession()) {}

TV_Parameters::~TV_Parameters() = default;

AAX_IEffectParameters* TV_Parameters::Create()
{
    return new TV_Parameters();
}

// A sensitivity already arrives as a fraction, so it is only clamped; 1.2 becomes 1 and NaN
// becomes 0.
double TV_Parameters::NormalizedSensitivity (float fraction)   { return clampNormalized ((double) fraction); }
double TV_Parameters::NormalizedExtend (float milliseconds)
{
    constexpr auto& r = tv::parameters::extendMs;
    // Linear position of the milliseconds within the extend range. With a minimum of 0 and a
    // maximum of 400, 100 ms gives (100 − 0) / 400 = 0.25.
    return clampNormalized (((double) milliseconds - r.minimum) / ((double) r.maximum - r.minimum));
}
double TV_Parameters::NormalizedOutput (float labelNumber)
{
    constexpr auto& r = tv::parameters::output;
    // The stem's label number goes onto the same linear scale as the output range: the minimum
    // label gives 0 and the maximum gives 1. With a range of three label numbers, the middle one
    // gives 0.5.
    return clampNormalized (((double) labelNumber - r.minimum) / ((double) r.maximum - r.minimum));
}

AAX_Result TV_Parameters::EffectInit()
{
    // A two-state discrete parameter, off by default, displayed with the two strings given here.
    auto* bypass = new AAX_CParameter<bool> (TV_ParameterID::bypass, "Bypass", false, AAX_CBinaryTaperDelegate<bool>(),
                                             AAX_CBinaryDisplayDelegate<bool> ("bypass", "on"), true);
    bypass->SetNumberOfSteps (2);
    bypass->SetType (AAX_eParameterType_Discrete);
    mParameterManager.AddParameter (bypass);

    namespace P = tv::parameters;
    // Added in the host's parameter order. Sensitivities display a percent unit and extends
    // milliseconds; each takes its default, bounds and steps from the engine's range.
    addFloatParameter (mParameterManager, TV_ParameterID::essSens, "Ess Sensitivity", P::essSensitivity, " %");
    addFloatParameter (mParameterManager, TV_ParameterID::breathSens, "Breath Sensitivity", P::breathSensitivity, " %");
    addFloatParameter (mParameterManager, TV_ParameterID::essPad, "Ess Extend", P::essExtendMs, " ms");
    addFloatParameter (mParameterManager, TV_ParameterID::breathPad, "Breath Extend", P::breathExtendMs, " ms");

    // Names are indexed from firstStem, so their order must follow the label numbers of the output
    // range: the first name is shown for the range's minimum.
    static const char* const stemNames[] = { "Voice", "Ess", "Breath" };
    // The output range's bounds become the integer states shared by the taper and the display.
    const auto firstStem = (int32_t) P::output.minimum, lastStem = (int32_t) P::output.maximum;
    auto* output = new AAX_CParameter<int32_t> (TV_ParameterID::output, "Output", (int32_t) P::output.defaultValue,
                                                AAX_CStateTaperDelegate<int32_t> (firstStem, lastStem),
                                                AAX_CStateDisplayDelegate<int32_t> ((int32_t) P::output.numberOfSteps(), stemNames, firstStem), true);
    output->SetNumberOfSteps (P::output.numberOfSteps());
    output->SetType (AAX_eParameterType_Discrete);
    mParameterManager.AddParameter (output);

    // Pushes the values just registered into the session, so it matches the host parameters before
    // the first update arrives.
    syncSession();
    return AAX_SUCCESS;
}

void TV_Parameters::syncSession()
{
    // Without a session nothing is synced. Otherwise, a parameter that is missing or unreadable
    // leaves its setting as it was.
    if (session == nullptr)
        return;

    // True only when the parameter exists and yields a float. On false, the caller skips that
    // setting and value is left unused.
    auto readFloat = [this] (AAX_CParamID id, float& value) {
        const auto* p = mParameterManager.GetParameterByID (id);
        return p != nullptr && p->GetValueAsFloat (&value);
    };

    namespace P = tv::parameters;
    // All four detection settings are changed inside a single updateSettings call.
    session->updateSettings ([&readFloat] (tv::DetectionSettings& s) {
        float v = 0.0f;
        // The host value is in percent: it goes through fractionOfPercent and is then clamped
        // against the sensitivity range expressed in the same unit by fractionsOf.
        if (readFloat (TV_ParameterID::essSens, v))
            s.essSensitivity = P::fractionsOf (P::essSensitivity).clamp (P::fractionOfPercent (v));
        if (readFloat (TV_ParameterID::breathSens, v))
            s.breathSensitivity = P::fractionsOf (P::breathSensitivity).clamp (P::fractionOfPercent (v));
        // Extends stay in milliseconds and are only clamped to their own ranges.
        if (readFloat (TV_ParameterID::essPad, v))
            s.essPadMs = P::essExtendMs.clamp (v);
        if (readFloat (TV_ParameterID::breathPad, v))
            s.breathPadMs = P::breathExtendMs.clamp (v);
    });

    // Host threads may update parameters at once. Read and set apart, an
    // update that read "Output" before another changed it could set its older
    // stem last, and the session would render another stem than "Output" shows.
    const std::lock_guard<std::mutex> lock (outputMutex);
    // Used only when GetValueAsInt32 succeeds. The state is clamped into the output range before
    // the cast, so the session never receives a label outside that range.
    int32_t stem = 0;
    const auto* output = mParameterManager.GetParameterByID (TV_ParameterID::output);
    if (output != nullptr && output->GetValueAsInt32 (&stem))
        session->setOutputMode (static_cast<tv::Label> (std::clamp (stem, (int32_t) P::output.minimum, (int32_t) P::output.maximum)));
}

AAX_Result TV_Parameters::UpdateParameterNormalizedValue (AAX_CParamID id, double normalizedValue, AAX_EUpdateSource source)
{
    // The base stores the new value first. syncSession then re-reads every parameter, not just id,
    // and the base's result is returned unchanged.
    const AAX_Result result = AAX_CEffectParameters::UpdateParameterNormalizedValue (id, normalizedValue, source);
    syncSession();
    return result;
}

AAX_Result TV_Parameters::NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size)
{
    // Only the AudioSuite preview-state event with at least four bytes is read. Exactly 1 means
    // previewing and any other value means not. Every notification is passed to the base
    // afterwards.
    if (type == AAX_eNotificationEvent_ASPreviewState && data != nullptr && size >= 4)
    {
        int32_t value = 0;
        // memcpy reads the int without relying on the alignment of the host's data pointer.
        std::memcpy (&value, data, sizeof (value));
        session->setPreviewing (value == 1);
    }
    return AAX_CEffectParameters::NotificationReceived (type, data, size);
}

AAX_Result TV_Parameters::GetCustomData (AAX_CTypeID typeId, uint32_t size, void* data, uint32_t* written) const
{
    if (typeId == TV_kSessionAddressID)
    {
        // 'sess' writes the raw pointer into the caller's buffer, which must hold at least a
        // pointer; written reports the pointer's size.
        tv::Session* address = session.get();
        if (data == nullptr || size < sizeof (address))
            return AAX_ERROR_INVALID_ARGUMENT;
        std::memcpy (data, &address, sizeof (address));
        if (written != nullptr)
            *written = (uint32_t) sizeof (address);
        return AAX_SUCCESS;
    }

    if (typeId == TV_kSessionShareID && data != nullptr && size == sizeof (TV_SessionShareRequest))
    {
        // Only a buffer that is a request gets a share assigned into it; the
        // tag is read as bytes, so any buffer of this size can be looked at.
        uint64_t tag = 0;
        std::memcpy (&tag, data, sizeof (tag));
        if (tag == TV_SessionShareRequest::requestTag)
        {
            // Assigning into the request's shared_ptr adds an owner, so the caller keeps the
            // session alive after this returns.
            static_cast<TV_SessionShareRequest*> (data)->share = session;
            if (written != nullptr)
                *written = size;
            return AAX_SUCCESS;
        }
    }

    // Every other type id, and any 'sesh' buffer that is not a tagged request of the exact size,
    // gets the base's answer.
    return AAX_CEffectParameters::GetCustomData (typeId, size, data, written);
}

//==============================================================================
AAX_Result TV_Parameters::GetNumberOfChunks (int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = 2;
    return AAX_SUCCESS;
}

AAX_Result TV_Parameters::GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkId) const
{
    if (chunkId == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // Only index 1 is answered here; index 0 and any other index go to the base.
    if (index == 1)
    {
        *chunkId = TV_kCalibrationChunkID;
        return AAX_SUCCESS;
    }
    return AAX_CEffectParameters::GetChunkIDFromIndex (index, chunkId);
}

void TV_Parameters::rebuildChunkCache() const
{
    // Replaces the cache with the current examples; both callers hold chunkMutex while it runs.
    chunkCache = session->calibration().toBytes();
}

AAX_Result TV_Parameters::GetChunkSize (AAX_CTypeID chunkId, uint32_t* size) const
{
    if (chunkId != TV_kCalibrationChunkID)
        return AAX_CEffectParameters::GetChunkSize (chunkId, size);
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    std::lock_guard<std::mutex> lock (chunkMutex);
    // Every size request rebuilds the cache. The size reported therefore matches the bytes the
    // following GetChunk copies, even if the examples change in between.
    rebuildChunkCache();
    *size = (uint32_t) chunkCache.getSize();
    return AAX_SUCCESS;
}

AAX_Result TV_Parameters::GetChunk (AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const
{
    if (chunkId != TV_kCalibrationChunkID)
        return AAX_CEffectParameters::GetChunk (chunkId, chunk);
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    std::lock_guard<std::mutex> lock (chunkMutex);
    // The bytes of the size request that precedes a fetch, so both see one set.
    if (chunkCache.isEmpty())
        rebuildChunkCache();

    const auto cachedSize = (int32_t) chunkCache.getSize();
    // A positive fSize must already equal the cached size; an fSize of 0 or below is treated as
    // unset and filled in.
    if (chunk->fSize > 0 && chunk->fSize != cachedSize)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    chunk->fSize = cachedSize;
    chunk->fVersion = calibrationChunkVersion;
    chunk->fManufacturerID = TV_kManufacturerID;
    chunk->fProductID = TV_kProductID;
    chunk->fPlugInID = TV_kAudioSuitePlugInID;
    chunk->fChunkID = TV_kCalibrationChunkID;
    // Zeroed first so that the name, copied without its terminator, is followed by zero bytes.
    std::memset (chunk->fName, 0, sizeof (chunk->fName));
    std::memcpy (chunk->fName, calibrationChunkName, sizeof (calibrationChunkName) - 1);
    // Copies the cached bytes rather than a fresh serialisation, so the data agrees with the size
    // reported earlier.
    std::memcpy (chunk->fData, chunkCache.getData(), chunkCache.getSize());
    return AAX_SUCCESS;
}

AAX_Result TV_Parameters::SetChunk (AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk)
{
    if (chunkId != TV_kCalibrationChunkID)
        return AAX_CEffectParameters::SetChunk (chunkId, chunk);
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // Unreadable bytes give no examples, so restoring them clears the taught ones.
    const auto restored = tv::Calibration::fromBytes (chunk->fData, (size_t) std::max<int32_t> (chunk->fSize, 0));
    // The session's examples are replaced by whatever fromBytes returned.
    session->setCalibrationExamples (restored);
    return AAX_SUCCESS;
}

AAX_Result TV_Parameters::CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const
{
    if (chunk == nullptr || isEqual == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunk->fChunkID != TV_kCalibrationChunkID)
        return AAX_CEffectParameters::CompareActiveChunk (chunk, isEqual);

    // Compares against a fresh serialisation, not the cache. The chunk counts as equal only when
    // its size matches and every byte agrees; a negative fSize never matches.
    const auto fresh = session->calibration().toBytes();
    *isEqual = (chunk->fSize >= 0 && (size_t) chunk->fSize == fresh.getSize()
                && std::memcmp (chunk->fData, fresh.getData(), fresh.getSize()) == 0) ? 1 : 0;
    return AAX_SUCCESS;
}
