/*
 * Base effect-parameters behaviour. Parameter queries go through the parameter manager by id or
 * index. Writes go to the host's automation delegate when there is one, and otherwise straight to
 * UpdateParameterNormalizedValue. Saved state is one controls chunk holding the current normalised
 * value of every parameter not filtered on save. GetChunkSize, GetChunk and CompareActiveChunk all
 * build on currentControls, so size, contents and comparison agree. SetChunk and
 * CompareActiveChunk parse through parseControls, which rejects the whole chunk on any malformed
 * entry.
 */
#include "AAX_CEffectParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Controls chunk data, little-endian: uint32 count, then per parameter uint32 id
// length, the id's bytes and the normalised value as a 64-bit IEEE double.
constexpr int32_t controlsChunkVersion = 1;
// Longer ids are rejected on parse; 31 matches an id shorter than 32 characters.
constexpr uint32_t maxIdLength = 31;

// Lowest byte first, so 0x00000102 is written as 02 01 00 00.
void putU32 (std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((unsigned char) (v >> (8 * i)));
}

// Copies the double's bit pattern into an integer so it can be written byte by byte, lowest first,
// whatever the machine's byte order.
void putF64 (std::vector<unsigned char>& out, double v)
{
    uint64_t bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    for (int i = 0; i < 8; ++i)
        out.push_back ((unsigned char) (bits >> (8 * i)));
}

// Bounds-checked cursor over chunk data. Each read fails without moving pos when fewer bytes
// remain than it needs. Because pos never passes size, size - pos cannot wrap.
struct Reader
{
    const unsigned char* data;
    size_t size;
    size_t pos = 0;

    bool u32 (uint32_t& v)
    {
        if (size - pos < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t (data[pos + (size_t) i]) << (8 * i);
        pos += 4;
        return true;
    }

    bool f64 (double& v)
    {
        if (size - pos < 8)
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t (data[pos + (size_t) i]) << (8 * i);
        std::memcpy (&v, &bits, sizeof (v));
        pos += 8;
        return true;
    }

    bool bytes (std::string& s, uint32_t n)
    {
        if (size - pos < n)
            return false;
        s.assign (reinterpret_cast<const char*> (data + pos), n);
        pos += n;
        return true;
    }
};

// Works on any range of elements with id and normalized. An entry for id "Gain" at 0.5 takes 4 + 4
// + 8 = 16 bytes after the 4-byte count.
template <typename Controls>
std::vector<unsigned char> encodeControls (const Controls& values)
{
    std::vector<unsigned char> out;
    putU32 (out, (uint32_t) values.size());
    for (const auto& v : values)
    {
        putU32 (out, (uint32_t) v.id.size());
        out.insert (out.end(), v.id.begin(), v.id.end());
        putF64 (out, v.normalized);
    }
    return out;
}

// Zero-fills first so shorter names stay terminated; a name of 32 or more characters is cut to 32
// bytes with no terminating zero.
void fillName (AAX_SPlugInChunk& chunk, const char* name)
{
    std::memset (chunk.fName, 0, sizeof (chunk.fName));
    std::memcpy (chunk.fName, name, std::min (std::strlen (name), sizeof (chunk.fName)));
}
} // namespace

AAX_CEffectParameters::~AAX_CEffectParameters() = default;

AAX_Result AAX_CEffectParameters::Initialize (IACFUnknown* host)
{
    // A null host leaves both interfaces null, so later writes apply directly and touch/release
    // succeed without effect.
    mController = host != nullptr ? host->GetController() : nullptr;
    mAutomationDelegate = host != nullptr ? host->GetAutomationDelegate() : nullptr;
    mParameterManager.Initialize (mAutomationDelegate);

    // EffectInit's result is returned even when it failed, and the bypass filter is added either
    // way, after the derived parameters exist.
    const AAX_Result result = EffectInit();
    FilterParameterIDOnSave (kAAX_ParameterIdentifier_Bypass);
    return result;
}

AAX_Result AAX_CEffectParameters::Uninitialize()
{
    // Passing null detaches the manager from the delegate it was given in Initialize.
    mParameterManager.Initialize (nullptr);
    mAutomationDelegate = nullptr;
    mController = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size)
{
    // Only the first four bytes are read, as an int32: exactly 1 turns preview on and any other
    // value off. Shorter data and other notification types are ignored, and every call answers
    // success.
    if (type == AAX_eNotificationEvent_ASPreviewState && data != nullptr && size >= 4)
    {
        if (auto* preview = mParameterManager.GetParameterByID (kAAX_ParameterIdentifier_PreviewState))
        {
            int32_t value = 0;
            std::memcpy (&value, data, sizeof (value));
            preview->UpdateNormalizedValue (value == 1 ? 1.0 : 0.0);
        }
    }
    return AAX_SUCCESS;
}

void AAX_CEffectParameters::FilterParameterIDOnSave (AAX_CParamID id)
{
    // Null is ignored. The set stores a copy of the text, so the caller's pointer need not outlive
    // the call, and repeats collapse into one entry.
    if (id != nullptr)
        mFilteredOnSave.insert (id);
}

//==============================================================================
AAX_Result AAX_CEffectParameters::GetNumberOfParameters (int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetMasterBypassParameter (AAX_IString* id) const
{
    if (id == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    id->Set (kAAX_ParameterIdentifier_Bypass);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIndex (AAX_CParamID id, int32_t* index) const
{
    if (index == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *index = mParameterManager.GetParameterIndex (id);
    // A negative index from the manager means the id is not held; *index is still written.
    return *index >= 0 ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterIDFromIndex (int32_t index, AAX_IString* id) const
{
    if (id == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const auto* p = mParameterManager.GetParameter (index);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    id->Set (p->Identifier());
    return AAX_SUCCESS;
}

template <typename Out, typename Read>
AAX_Result AAX_CEffectParameters::readParameter (AAX_CParamID id, Out* out, Read&& read) const
{
    if (out == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const auto* p = mParameterManager.GetParameterByID (id);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // The reader's own result is returned, so it can fail with its own code after the pointer and
    // id checks pass.
    return read (*p, *out);
}

AAX_Result AAX_CEffectParameters::GetParameterName (AAX_CParamID id, AAX_IString* name) const
{
    return readParameter (id, name, [] (const AAX_IParameter& p, AAX_IString& out) { out.Set (p.Name().Get()); return AAX_SUCCESS; });
}

AAX_Result AAX_CEffectParameters::GetParameterIsAutomatable (AAX_CParamID id, AAX_CBoolean* automatable) const
{
    return readParameter (id, automatable, [] (const AAX_IParameter& p, AAX_CBoolean& out) {
        out = p.Automatable() ? 1 : 0;
        return AAX_SUCCESS;
    });
}

AAX_Result AAX_CEffectParameters::GetParameterNumberOfSteps (AAX_CParamID id, int32_t* steps) const
{
    return readParameter (id, steps, [] (const AAX_IParameter& p, int32_t& out) {
        out = (int32_t) p.GetNumberOfSteps();
        return AAX_SUCCESS;
    });
}

AAX_Result AAX_CEffectParameters::GetParameterType (AAX_CParamID id, AAX_EParameterType* type) const
{
    return readParameter (id, type, [] (const AAX_IParameter& p, AAX_EParameterType& out) { out = p.GetType(); return AAX_SUCCESS; });
}

AAX_Result AAX_CEffectParameters::GetParameterValueString (AAX_CParamID id, AAX_IString* text, int32_t maxLength) const
{
    return readParameter (id, text, [maxLength] (const AAX_IParameter& p, AAX_IString& out) {
        AAX_CString value;
        // A parameter that cannot produce text gives AAX_ERROR_INVALID_ARGUMENT.
        if (! p.GetValueString (&value))
            return (AAX_Result) AAX_ERROR_INVALID_ARGUMENT;
        std::string s = value.StdString();
        // maxLength of 0 or less means no limit; otherwise the text is cut by bytes, so "12.50 dB"
        // with maxLength 5 becomes "12.50".
        if (maxLength > 0 && s.size() > (size_t) maxLength)
            s.resize ((size_t) maxLength);
        out.Set (s.c_str());
        return (AAX_Result) AAX_SUCCESS;
    });
}

AAX_Result AAX_CEffectParameters::GetParameterValueFromString (AAX_CParamID id, double* normalizedValue, const AAX_IString& text) const
{
    return readParameter (id, normalizedValue, [&text] (const AAX_IParameter& p, double& out) {
        // Text the parameter cannot parse gives AAX_ERROR_INVALID_ARGUMENT.
        return p.GetNormalizedValueFromString (AAX_CString (text.Get()), &out) ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
    });
}

AAX_Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue (AAX_CParamID id, double* normalizedValue) const
{
    return readParameter (id, normalizedValue, [] (const AAX_IParameter& p, double& out) {
        out = p.GetNormalizedDefaultValue();
        return AAX_SUCCESS;
    });
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue (AAX_CParamID id, double* normalizedValue) const
{
    return readParameter (id, normalizedValue, [] (const AAX_IParameter& p, double& out) {
        out = p.GetNormalizedValue();
        return AAX_SUCCESS;
    });
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue (AAX_CParamID id, double normalizedValue)
{
    auto* p = mParameterManager.GetParameterByID (id);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // NaN is refused rather than clamped: std::max (0.0, NaN) yields 0.0, so it would otherwise be
    // written as 0.
    if (std::isnan (normalizedValue))
        return AAX_ERROR_INVALID_ARGUMENT;
    // Clamped to 0..1: 1.7 becomes 1.0, -0.2 becomes 0.0, and infinities become the nearer bound.
    const double n = std::min (1.0, std::max (0.0, normalizedValue));

    // With a host the write is a request that comes back as an update; without
    // one it is applied at once, through the same update call.
    if (mAutomationDelegate != nullptr)
        return mAutomationDelegate->PostSetValueRequest (p->Identifier(), n);
    // Uses the parameter's stored identifier rather than the caller's pointer.
    return UpdateParameterNormalizedValue (p->Identifier(), n, AAX_eUpdateSource_Unspecified);
}

AAX_Result AAX_CEffectParameters::TouchParameter (AAX_CParamID id)
{
    auto* p = mParameterManager.GetParameterByID (id);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // Without a host there is no gesture to report, so touch and release succeed with no effect.
    return mAutomationDelegate != nullptr ? mAutomationDelegate->PostTouchRequest (p->Identifier()) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter (AAX_CParamID id)
{
    auto* p = mParameterManager.GetParameterByID (id);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return mAutomationDelegate != nullptr ? mAutomationDelegate->PostReleaseRequest (p->Identifier()) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue (AAX_CParamID id, double normalizedValue, AAX_EUpdateSource)
{
    auto* p = mParameterManager.GetParameterByID (id);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // Unlike SetParameterNormalizedValue this path does not clamp: any non-NaN value, infinities
    // included, goes to the parameter as given, and the source is not looked at.
    if (std::isnan (normalizedValue))
        return AAX_ERROR_INVALID_ARGUMENT;
    p->UpdateNormalizedValue (normalizedValue);
    return AAX_SUCCESS;
}

//==============================================================================
std::vector<AAX_CEffectParameters::ControlValue> AAX_CEffectParameters::currentControls() const
{
    std::vector<ControlValue> values;
    // Walks parameters in manager index order, so saved entries keep that order, which
    // CompareActiveChunk relies on when it compares pairwise.
    for (int32_t i = 0; i < mParameterManager.NumParameters(); ++i)
    {
        const auto* p = mParameterManager.GetParameter (i);
        // Filtering matches by id text, so an id filtered before or after its parameter was
        // created is left out either way.
        if (mFilteredOnSave.count (p->Identifier()) == 0)
            values.push_back ({ p->Identifier(), p->GetNormalizedValue() });
    }
    return values;
}

bool AAX_CEffectParameters::parseControls (const AAX_SPlugInChunk& chunk, std::vector<ControlValue>& out)
{
    // A negative fSize is read as 0, so the count read fails and the chunk is rejected.
    Reader r { reinterpret_cast<const unsigned char*> (chunk.fData), (size_t) std::max<int32_t> (chunk.fSize, 0) };
    uint32_t count = 0;
    if (! r.u32 (count))
        return false;
    // Cleared only once a count was read; a later failure leaves out partly filled, and the
    // callers drop it on false.
    out.clear();
    // Each entry consumes at least 4 + 1 + 8 = 13 bytes, so a huge stated count fails as soon as
    // the data runs out, without allocating for it.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t length = 0;
        ControlValue v;
        // A zero-length id, an id over 31 bytes, or any short read fails the whole parse.
        if (! r.u32 (length) || length == 0 || length > maxIdLength || ! r.bytes (v.id, length) || ! r.f64 (v.normalized))
            return false;
        // Parameters are looked up by their id as C text: with a zero byte in it
        // the id would name another parameter than the one the chunk's filter sees.
        if (v.id.find ('\0') != std::string::npos)
            return false;
        out.push_back (std::move (v));
    }
    return true;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks (int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkId) const
{
    if (chunkId == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // Only index 0 exists; *chunkId is set to 0 for any other index before the error is returned.
    if (index != 0)
    {
        *chunkId = 0;
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    }
    *chunkId = AAX_ControlsChunkID;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkSize (AAX_CTypeID chunkId, uint32_t* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkId != AAX_ControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    // The size depends only on which parameters are saved, not on their values.
    uint32_t bytes = 4;
    // With "Gain" and "Mix" saved the size is 4 + (4 + 4 + 8) + (4 + 3 + 8) = 35 bytes, the same
    // length encodeControls produces.
    for (const auto& v : currentControls())
        bytes += 4 + (uint32_t) v.id.size() + 8;
    *size = bytes;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk (AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkId != AAX_ControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    const auto bytes = encodeControls (currentControls());

    // A caller-set fSize must equal the encoded length exactly. With fSize 0 or less the check is
    // skipped, so the buffer must already have room for GetChunkSize data bytes.
    if (chunk->fSize > 0 && (size_t) chunk->fSize != bytes.size())
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    chunk->fSize = (int32_t) bytes.size();
    chunk->fVersion = controlsChunkVersion;
    // Manufacturer, product and plug-in ids are left 0.
    chunk->fManufacturerID = 0;
    chunk->fProductID = 0;
    chunk->fPlugInID = 0;
    chunk->fChunkID = AAX_ControlsChunkID;
    fillName (*chunk, "Controls");
    // Writes past fData's declared single byte into the rest of the host's allocation.
    std::memcpy (chunk->fData, bytes.data(), bytes.size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetChunk (AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk)
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkId != AAX_ControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    std::vector<ControlValue> values;
    // The whole chunk is parsed before anything is applied, so a damaged chunk changes no
    // parameter.
    if (! parseControls (*chunk, values))
        return AAX_ERROR_INVALID_ARGUMENT;   // nothing applied from a damaged chunk

    // An entry is skipped rather than refused when it is filtered (such as the bypass), unknown to
    // this instance, or not finite. The rest apply in chunk order, so a repeated id ends at its
    // last value.
    for (const auto& v : values)
        if (mFilteredOnSave.count (v.id) == 0 && mParameterManager.GetParameterByID (v.id.c_str()) != nullptr
            && std::isfinite (v.normalized))
            UpdateParameterNormalizedValue (v.id.c_str(), v.normalized, AAX_eUpdateSource_Chunk);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const
{
    if (chunk == nullptr || isEqual == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *isEqual = 0;
    // isEqual is already 0, so a wrong chunk id, or a chunk that fails to parse while still
    // answering success, both read as different.
    if (chunk->fChunkID != AAX_ControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    std::vector<ControlValue> saved;
    if (! parseControls (*chunk, saved))
        return AAX_SUCCESS;

    const auto current = currentControls();
    // Order counts as well as content, and values compare exactly as doubles; the same entries in
    // another order, or any NaN value, read as different.
    bool equal = saved.size() == current.size();
    for (size_t i = 0; equal && i < saved.size(); ++i)
        equal = saved[i].id == current[i].id && saved[i].normalized == current[i].normalized;
    *isEqual = equal ? 1 : 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetCustomData (AAX_CTypeID, uint32_t, void*, uint32_t* written) const
{
    // All arguments but written are ignored; a null written is allowed.
    if (written != nullptr)
        *written = 0;
    return AAX_SUCCESS;
}
