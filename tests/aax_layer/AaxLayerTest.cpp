// Behaviour of our AAX-shaped layer on its own: tapers and displays, the
// parameter write that goes through the host, the controls chunk, and the
// host-processor and GUI bases.

#include "aax_layer/AAX_CEffectGUI.h"
#include "aax_layer/AAX_CEffectParameters.h"
#include "aax_layer/AAX_CHostProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A small effect with one parameter of each kind plus the master bypass.
class ToyEffect final : public AAX_CEffectParameters
{
public:
    // Ids in arrival order, so a test can compare the exact sequence an operation caused, such as
    // Gain then Mode from SetChunk.
    std::vector<std::string> updates;   // ids in the order their updates arrived
    int effectInitCalls = 0;

    // Records every update before the base applies it, so each route a value takes shows here: the
    // host's echo, a chunk, or a write with no host. lastSource tells those routes apart.
    AAX_Result UpdateParameterNormalizedValue (AAX_CParamID id, double value, AAX_EUpdateSource source) override
    {
        updates.push_back (id);
        lastSource = source;
        return AAX_CEffectParameters::UpdateParameterNormalizedValue (id, value, source);
    }

    AAX_EUpdateSource lastSource = AAX_eUpdateSource_Unspecified;

protected:
    // Registers three parameters in a fixed order, bypass, Gain, Mode, which the tests rely on for
    // indexes 0 to 2 and for the register and unregister sequences. Gain's default of 5 on the
    // linear taper from -200 to 200 normalizes to (5 + 200) / 400 = 0.5125, the value read back
    // before any write.
    AAX_Result EffectInit() override
    {
        ++effectInitCalls;
        mParameterManager.AddParameter (new AAX_CParameter<bool> (kAAX_ParameterIdentifier_Bypass, "Bypass", false,
                                                                   AAX_CBinaryTaperDelegate<bool>(),
                                                                   AAX_CBinaryDisplayDelegate<bool> ("bypass", "on"), true));
        mParameterManager.AddParameter (new AAX_CParameter<float> ("Gain", "Gain", 5.0f,
                                                                    AAX_CLinearTaperDelegate<float, 0> (-200.0f, 200.0f),
                                                                    AAX_CUnitDisplayDelegateDecorator<float> (AAX_CNumberDisplayDelegate<float, 2u, 0u>(), " ms"),
                                                                    true));
        // One name for each state 0 to 2: normalized 0 shows Voice, 0.5 Ess and 1.0 Breath.
        static const char* const names[] = { "Voice", "Ess", "Breath" };
        mParameterManager.AddParameter (new AAX_CParameter<int32_t> ("Mode", "Mode", 0, AAX_CStateTaperDelegate<int32_t> (0, 2),
                                                                      AAX_CStateDisplayDelegate<int32_t> (3, names), true));
        return 42;   // passed through by Initialize
    }
};

// Host side: automation that records requests and answers them when asked.
struct RecordingAutomation final : AAX_IAutomationDelegate
{
    // The effect the answers go to; deliver calls its UpdateParameterNormalizedValue, so it must
    // be set before any request is delivered.
    AAX_IEffectParameters* effect = nullptr;
    // True answers each set request inside PostSetValueRequest; false holds it in pending until
    // deliver is called, which shows that a write changes nothing before the host answers.
    bool echoAtOnce = true;
    // Every request as text, in order, such as "set Gain", for comparing whole sequences.
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, double>> pending;

    AAX_Result RegisterParameter (AAX_CParamID id) override      { calls.push_back (std::string ("register ") + id); return 0; }
    AAX_Result UnregisterParameter (AAX_CParamID id) override    { calls.push_back (std::string ("unregister ") + id); return 0; }
    AAX_Result PostTouchRequest (AAX_CParamID id) override       { calls.push_back (std::string ("touch ") + id); return 0; }
    AAX_Result PostReleaseRequest (AAX_CParamID id) override     { calls.push_back (std::string ("release ") + id); return 0; }
    AAX_Result PostSetValueRequest (AAX_CParamID id, double v) override
    {
        calls.push_back (std::string ("set ") + id);
        pending.emplace_back (id, v);
        if (echoAtOnce)
            deliver();
        return 0;
    }

    void deliver()
    {
        // The queue is moved out before it is walked, so a request posted during an update lands
        // in a fresh list; clear is needed because a moved-from vector is only valid, with
        // unspecified contents.
        auto requests = std::move (pending);
        pending.clear();
        for (auto& r : requests)
            effect->UpdateParameterNormalizedValue (r.first.c_str(), r.second, AAX_eUpdateSource_Parameter);
    }
};

// One object answers every host query; each getter returns whatever pointer was set, null by
// default, so a test fills in only the interfaces its case needs.
struct ToyHost final : IACFUnknown
{
    RecordingAutomation* automation = nullptr;
    AAX_IEffectParameters* effect = nullptr;
    AAX_IHostProcessorDelegate* delegate = nullptr;
    AAX_IViewContainer* container = nullptr;
    AAX_IAutomationDelegate* GetAutomationDelegate() override          { return automation; }
    AAX_IEffectParameters* GetEffectParameters() override              { return effect; }
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate() override    { return delegate; }
    AAX_IViewContainer* GetViewContainer() override                    { return container; }
};

// A toy effect initialised in a host whose automation answers at once or
// when asked.
struct HostedToy
{
    // The automation is wired to the effect and to the host before Initialize, because Initialize
    // registers every parameter with the host's automation (the register calls checked below).
    explicit HostedToy (bool echoAtOnce)
    {
        automation.effect = &effect;
        automation.echoAtOnce = echoAtOnce;
        host.automation = &automation;
        effect.Initialize (&host);
    }

    ToyEffect effect;
    RecordingAutomation automation;
    ToyHost host;
};

// Asks for the data size, allocates AAX_ChunkAllocationSize(size) bytes so the header fits in
// front of the data, and stamps fSize with the data size, because GetChunk refuses a buffer whose
// fSize differs from what it would write (tested below). The vector owns the bytes; asChunk views
// them as a chunk.
std::vector<char> fetchChunk (const AAX_IEffectParameters& effect, AAX_CTypeID id)
{
    uint32_t size = 0;
    EXPECT_EQ (effect.GetChunkSize (id, &size), AAX_SUCCESS);
    std::vector<char> storage (AAX_ChunkAllocationSize (size));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
    chunk->fSize = (int32_t) size;
    EXPECT_EQ (effect.GetChunk (id, chunk), AAX_SUCCESS);
    return storage;
}

const AAX_SPlugInChunk* asChunk (const std::vector<char>& storage)
{
    return reinterpret_cast<const AAX_SPlugInChunk*> (storage.data());
}

// Starts at -1, a value no parameter holds, so a failed read also shows as a wrong value.
double normalized (const AAX_IEffectParameters& effect, AAX_CParamID id)
{
    double v = -1.0;
    EXPECT_EQ (effect.GetParameterNormalizedValue (id, &v), AAX_SUCCESS);
    return v;
}

std::string valueString (const AAX_IEffectParameters& effect, AAX_CParamID id)
{
    AAX_CString text;
    EXPECT_EQ (effect.GetParameterValueString (id, &text, 0), AAX_SUCCESS);
    return text.StdString();
}
} // namespace

TEST (AaxTapers, LinearStateAndBinaryMappings)
{
    AAX_CLinearTaperDelegate<float, 0> extend (-200.0f, 200.0f);
    EXPECT_EQ (extend.NormalizedToReal (0.0), -200.0f);
    EXPECT_EQ (extend.NormalizedToReal (0.5125), 5.0f);
    EXPECT_EQ (extend.NormalizedToReal (1.7), 200.0f);
    EXPECT_DOUBLE_EQ (extend.RealToNormalized (5.0f), 0.5125);
    EXPECT_DOUBLE_EQ (extend.RealToNormalized (-999.0f), 0.0);

    AAX_CLinearTaperDelegate<float> rounded (0.0f, 1.0f);   // default precision: thousandths
    EXPECT_FLOAT_EQ (rounded.NormalizedToReal (0.12345), 0.123f);

    AAX_CStateTaperDelegate<int32_t> states (0, 2);
    EXPECT_EQ (states.NormalizedToReal (0.0), 0);
    EXPECT_EQ (states.NormalizedToReal (0.24), 0);
    EXPECT_EQ (states.NormalizedToReal (0.26), 1);
    EXPECT_EQ (states.NormalizedToReal (0.5), 1);
    EXPECT_EQ (states.NormalizedToReal (1.0), 2);
    EXPECT_DOUBLE_EQ (states.RealToNormalized (1), 0.5);

    AAX_CBinaryTaperDelegate<bool> binary;
    EXPECT_FALSE (binary.NormalizedToReal (0.5));
    EXPECT_TRUE (binary.NormalizedToReal (0.51));
}

// Initialize passes on whatever EffectInit returns, 42 here, and calls it once. The bypass counts
// among the three parameters, yet the controls chunk holds only Gain and Mode; the test searches
// the raw bytes for the bypass id's text.
TEST (AaxParameters, InitializeRunsEffectInitThenKeepsBypassOutOfTheControlsChunk)
{
    ToyEffect effect;
    EXPECT_EQ (effect.Initialize (nullptr), 42);
    EXPECT_EQ (effect.effectInitCalls, 1);

    int32_t count = 0;
    ASSERT_EQ (effect.GetNumberOfParameters (&count), AAX_SUCCESS);
    EXPECT_EQ (count, 3);

    const auto chunk = fetchChunk (effect, AAX_ControlsChunkID);
    const std::string data (asChunk (chunk)->fData, (size_t) asChunk (chunk)->fSize);
    EXPECT_EQ (data.find ("MasterBypassID"), std::string::npos);
    EXPECT_NE (data.find ("Gain"), std::string::npos);
    EXPECT_NE (data.find ("Mode"), std::string::npos);
}

// Each display formats its own parameter: Gain's two-decimal number plus unit gives "5.00 ms", the
// bypass shows its name for false or for true, and Mode shows its state's name. Typed text goes
// the other way: "-12.5 ms" parses to -12.5 and normalizes to (200 - 12.5) / 400 = 0.46875. Text
// that is no number and an unknown id are refused with different errors.
TEST (AaxParameters, ValuesReadOnlyAsTheirOwnTypeAndShowThroughTheirDisplays)
{
    ToyEffect effect;
    effect.Initialize (nullptr);
    EXPECT_EQ (valueString (effect, "Gain"), "5.00 ms");
    EXPECT_EQ (valueString (effect, kAAX_ParameterIdentifier_Bypass), "bypass");
    EXPECT_EQ (valueString (effect, "Mode"), "Voice");

    ASSERT_EQ (effect.UpdateParameterNormalizedValue ("Mode", 1.0, AAX_eUpdateSource_Parameter), AAX_SUCCESS);
    ASSERT_EQ (effect.UpdateParameterNormalizedValue (kAAX_ParameterIdentifier_Bypass, 1.0, AAX_eUpdateSource_Parameter), AAX_SUCCESS);
    EXPECT_EQ (valueString (effect, "Mode"), "Breath");
    EXPECT_EQ (valueString (effect, kAAX_ParameterIdentifier_Bypass), "on");

    double n = -1.0;
    AAX_CString typed ("-12.5 ms");
    ASSERT_EQ (effect.GetParameterValueFromString ("Gain", &n, typed), AAX_SUCCESS);
    EXPECT_DOUBLE_EQ (n, (200.0 - 12.5) / 400.0);
    EXPECT_EQ (effect.GetParameterValueFromString ("Gain", &n, AAX_CString ("loud")), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (effect.GetParameterValueFromString ("Nope", &n, typed), AAX_ERROR_INVALID_PARAMETER_ID);

    // A host's field of a few characters gets the start of the text.
    AAX_CString shortText;
    ASSERT_EQ (effect.GetParameterValueString ("Gain", &shortText, 4), AAX_SUCCESS);
    EXPECT_EQ (shortText.StdString(), "5.00");

    // The typed getters write only for the parameter's own value type.
    effect.Uninitialize();
    AAX_CParameterManager manager;
    manager.AddParameter (new AAX_CParameter<float> ("F", "F", 2.5f, AAX_CLinearTaperDelegate<float, 0> (0.0f, 10.0f),
                                                     AAX_CNumberDisplayDelegate<float>()));
    float f = 0.0f;
    int32_t i = -7;
    EXPECT_TRUE (manager.GetParameterByID ("F")->GetValueAsFloat (&f));
    EXPECT_EQ (f, 2.5f);
    // GetValueAsInt32 on a float parameter returns false and leaves i at its -7 sentinel, so
    // nothing was written.
    EXPECT_FALSE (manager.GetParameterByID ("F")->GetValueAsInt32 (&i));
    EXPECT_EQ (i, -7);
    // An unknown id gives no parameter object at all.
    EXPECT_EQ (manager.GetParameterByID ("G"), nullptr);
}

TEST (AaxParameters, WriteGoesThroughTheHostAndComesBackAsAnUpdate)
{
    // The host holds its requests here: the touch, set and release bracket reaches the automation
    // in order, yet the stored value stays 0.5125 until deliver sends the host's answer back as an
    // update with source Parameter.
    HostedToy hosted (false);
    auto& effect = hosted.effect;
    auto& automation = hosted.automation;

    EXPECT_EQ (effect.TouchParameter ("Gain"), AAX_SUCCESS);
    EXPECT_EQ (effect.SetParameterNormalizedValue ("Gain", 0.75), AAX_SUCCESS);
    EXPECT_EQ (effect.ReleaseParameter ("Gain"), AAX_SUCCESS);
    EXPECT_EQ (automation.calls.back(), "release Gain");
    EXPECT_EQ (automation.calls[automation.calls.size() - 2], "set Gain");

    // Nothing changes until the host answers.
    EXPECT_DOUBLE_EQ (normalized (effect, "Gain"), 0.5125);
    EXPECT_TRUE (effect.updates.empty());
    automation.deliver();
    EXPECT_DOUBLE_EQ (normalized (effect, "Gain"), 0.75);
    ASSERT_EQ (effect.updates.size(), 1u);
    EXPECT_EQ (effect.lastSource, AAX_eUpdateSource_Parameter);

    // An unknown id is refused both on the write and on the host's answer.
    EXPECT_EQ (effect.SetParameterNormalizedValue ("Nope", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ (effect.UpdateParameterNormalizedValue ("Nope", 0.5, AAX_eUpdateSource_Parameter), AAX_ERROR_INVALID_PARAMETER_ID);

    // Without a host the write is applied at once, through the same update call.
    ToyEffect alone;
    alone.Initialize (nullptr);
    EXPECT_EQ (alone.SetParameterNormalizedValue ("Mode", 0.5), AAX_SUCCESS);
    EXPECT_EQ (alone.updates, std::vector<std::string> { "Mode" });
    EXPECT_DOUBLE_EQ (normalized (alone, "Mode"), 0.5);
}

TEST (AaxParameters, IndexesAndIdsOutsideTheParametersAndChunksAreRefused)
{
    // Indexes follow registration order, with the bypass at 0. A refused lookup marks the failure
    // in its output: the index becomes -1 and the chunk id 0, while the id text for a bad index
    // stays as it was.
    ToyEffect effect;
    effect.Initialize (nullptr);

    // Every parameter by id and by index, the first one included.
    const char* const ids[] = { kAAX_ParameterIdentifier_Bypass, "Gain", "Mode" };
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (ids[i]);
        int32_t index = -1;
        EXPECT_EQ (effect.GetParameterIndex (ids[i], &index), AAX_SUCCESS);
        EXPECT_EQ (index, i);
        AAX_CString id;
        ASSERT_EQ (effect.GetParameterIDFromIndex (i, &id), AAX_SUCCESS);
        EXPECT_EQ (id.StdString(), ids[i]);
    }

    int32_t index = 0;
    EXPECT_EQ (effect.GetParameterIndex ("Nope", &index), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ (index, -1);
    // -1 and 3 are the nearest indexes on either side of the three parameters; for chunks, 1 is
    // just past the single controls chunk.
    for (const int32_t outside : { -1, 3 })
    {
        SCOPED_TRACE (outside);
        AAX_CString id ("unchanged");
        EXPECT_EQ (effect.GetParameterIDFromIndex (outside, &id), AAX_ERROR_INVALID_PARAMETER_ID);
        EXPECT_EQ (id.StdString(), "unchanged");
    }
    for (const int32_t outside : { -1, 1 })
    {
        SCOPED_TRACE (outside);
        AAX_CTypeID chunkId = 123;
        EXPECT_EQ (effect.GetChunkIDFromIndex (outside, &chunkId), AAX_ERROR_INVALID_CHUNK_INDEX);
        EXPECT_EQ (chunkId, 0u);
    }
}

TEST (AaxParameters, AValueThatIsNoNumberIsRefusedAndOneOutOfRangeIsClamped)
{
    // NaN is refused before anything is posted (pending stays empty), and refused again when it
    // arrives as an answer. Out-of-range writes are clamped before they are posted: 1.5 is sent as
    // 1.0 and -0.5 as 0.0.
    HostedToy hosted (false);
    auto& effect = hosted.effect;
    auto& automation = hosted.automation;

    // Neither the write nor the host's answer takes a value that is no number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (effect.SetParameterNormalizedValue ("Gain", nan), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE (automation.pending.empty());
    EXPECT_EQ (effect.UpdateParameterNormalizedValue ("Gain", nan, AAX_eUpdateSource_Parameter), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_DOUBLE_EQ (normalized (effect, "Gain"), 0.5125);

    // The host is asked for the nearest value in range.
    EXPECT_EQ (effect.SetParameterNormalizedValue ("Gain", 1.5), AAX_SUCCESS);
    EXPECT_EQ (effect.SetParameterNormalizedValue ("Gain", -0.5), AAX_SUCCESS);
    ASSERT_EQ (automation.pending.size(), 2u);
    EXPECT_EQ (automation.pending[0].second, 1.0);
    EXPECT_EQ (automation.pending[1].second, 0.0);
}

TEST (AaxParameters, UninitializeTakesEveryParameterOffTheHostsAutomation)
{
    // Registration and unregistration go through the parameters in the same order. After
    // Uninitialize the effect has no automation to post to, so a write is applied at once, as with
    // no host: Gain becomes 0.75 and no call is recorded.
    HostedToy hosted (true);
    auto& effect = hosted.effect;
    auto& automation = hosted.automation;
    EXPECT_EQ (automation.calls, (std::vector<std::string> { "register MasterBypassID", "register Gain", "register Mode" }));

    automation.calls.clear();
    EXPECT_EQ (effect.Uninitialize(), AAX_SUCCESS);
    EXPECT_EQ (automation.calls, (std::vector<std::string> { "unregister MasterBypassID", "unregister Gain", "unregister Mode" }));

    // The host has let go: a write no longer reaches its automation.
    automation.calls.clear();
    EXPECT_EQ (effect.SetParameterNormalizedValue ("Gain", 0.75), AAX_SUCCESS);
    EXPECT_TRUE (automation.calls.empty());
    EXPECT_DOUBLE_EQ (normalized (effect, "Gain"), 0.75);
}

TEST (AaxParameters, ControlsChunkRoundTripAndErrors)
{
    ToyEffect effect;
    effect.Initialize (nullptr);
    // Gain 0.25 and Mode 1.0 are the saved values that the restore below must bring back.
    effect.UpdateParameterNormalizedValue ("Gain", 0.25, AAX_eUpdateSource_Parameter);
    effect.UpdateParameterNormalizedValue ("Mode", 1.0, AAX_eUpdateSource_Parameter);
    const auto saved = fetchChunk (effect, AAX_ControlsChunkID);
    EXPECT_EQ (asChunk (saved)->fChunkID, AAX_ControlsChunkID);
    EXPECT_EQ (asChunk (saved)->fVersion, 1);   // what saved sessions hold

    AAX_CBoolean equal = 0;
    // equal is 1 when the current controls match the saved ones.
    ASSERT_EQ (effect.CompareActiveChunk (asChunk (saved), &equal), AAX_SUCCESS);
    EXPECT_EQ (equal, 1);

    // Both Gain and the bypass change after the save, but only Gain is in the chunk, so only Gain
    // can make the comparison differ.
    effect.UpdateParameterNormalizedValue ("Gain", 0.9, AAX_eUpdateSource_Parameter);
    effect.UpdateParameterNormalizedValue (kAAX_ParameterIdentifier_Bypass, 1.0, AAX_eUpdateSource_Parameter);
    ASSERT_EQ (effect.CompareActiveChunk (asChunk (saved), &equal), AAX_SUCCESS);
    EXPECT_EQ (equal, 0);

    effect.updates.clear();
    // The restore applies each saved entry through UpdateParameterNormalizedValue with source
    // Chunk, in the saved order, Gain then Mode, and leaves the bypass at 1.0.
    ASSERT_EQ (effect.SetChunk (AAX_ControlsChunkID, asChunk (saved)), AAX_SUCCESS);
    EXPECT_EQ (effect.updates, (std::vector<std::string> { "Gain", "Mode" }));   // each arrives as an update
    EXPECT_EQ (effect.lastSource, AAX_eUpdateSource_Chunk);
    EXPECT_DOUBLE_EQ (normalized (effect, "Gain"), 0.25);
    EXPECT_DOUBLE_EQ (normalized (effect, kAAX_ParameterIdentifier_Bypass), 1.0);   // not in the chunk

    // Chunk indexes and ids the base does not hold.
    int32_t chunks = 0;
    AAX_CTypeID id = 123;
    EXPECT_EQ (effect.GetNumberOfChunks (&chunks), AAX_SUCCESS);
    EXPECT_EQ (chunks, 1);
    // The only chunk is at index 0 and has the four-character id written below; index 1 is refused
    // and zeroes the id.
    EXPECT_EQ (effect.GetChunkIDFromIndex (0, &id), AAX_SUCCESS);
    EXPECT_EQ (id, AAX_FourCC ("elck"));
    EXPECT_EQ (effect.GetChunkIDFromIndex (1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    EXPECT_EQ (id, 0u);
    uint32_t size = 0;
    EXPECT_EQ (effect.GetChunkSize (AAX_FourCC ("what"), &size), AAX_ERROR_INVALID_CHUNK_ID);
    // A null size pointer is an error of its own, apart from an unknown id.
    EXPECT_EQ (effect.GetChunkSize (AAX_ControlsChunkID, nullptr), AAX_ERROR_NULL_OBJECT);

    // A buffer sized for other bytes, fewer or more, is refused untouched.
    for (const int32_t difference : { -1, 1 })
    {
        SCOPED_TRACE (difference);
        auto wrong = saved;
        // Eight spare bytes let fSize claim one byte more or less than the data without running
        // past the storage; fChunkID is zeroed first so the test can see that a refused GetChunk
        // wrote nothing into the header.
        wrong.resize (wrong.size() + 8);
        auto* wrongChunk = reinterpret_cast<AAX_SPlugInChunk*> (wrong.data());
        wrongChunk->fSize += difference;
        wrongChunk->fChunkID = 0;
        EXPECT_EQ (effect.GetChunk (AAX_ControlsChunkID, wrongChunk), AAX_ERROR_INCORRECT_CHUNK_SIZE);
        EXPECT_EQ (wrongChunk->fChunkID, 0u);
    }

    // A damaged chunk applies nothing.
    auto damaged = saved;
    auto* damagedChunk = reinterpret_cast<AAX_SPlugInChunk*> (damaged.data());
    // Cut to 9 bytes, the data ends inside the first entry: after the 4-byte entry count come a
    // 4-byte id length, the 4-byte id "Gain" and an 8-byte value. SetChunk refuses it without
    // applying any entry.
    damagedChunk->fSize = 9;
    effect.updates.clear();
    EXPECT_EQ (effect.SetChunk (AAX_ControlsChunkID, damagedChunk), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE (effect.updates.empty());

    // Entries no save of ours writes: an id longer than the 31 characters an id
    // may have refuses the whole chunk; a value that is not a finite number is
    // skipped and the other entries are applied.
    using Entries = std::vector<std::pair<std::string, double>>;
    // Each case: the entries to encode, the result SetChunk should return, the updates it should
    // cause and the Gain left after it.
    struct Case
    {
        const char* name;
        Entries entries;
        AAX_Result result;
        std::vector<std::string> updates;
        double gain;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "an id of 32 characters", { { "Gain", 0.75 }, { std::string (32, 'x'), 0.5 } }, AAX_ERROR_INVALID_ARGUMENT, {}, 0.25 },
        { "an id of 31 characters", { { "Gain", 0.75 }, { std::string (31, 'x'), 0.5 } }, AAX_SUCCESS, { "Gain" }, 0.75 },
        { "an infinite value", { { "Gain", inf }, { "Mode", 0.5 } }, AAX_SUCCESS, { "Mode" }, 0.25 },
        { "a value that is no number", { { "Gain", nan }, { "Mode", 0.5 } }, AAX_SUCCESS, { "Mode" }, 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<char> data;
        // Writes v's low byte first, little-endian, for the byte counts, id lengths and values.
        const auto put = [&data] (uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                data.push_back ((char) (v >> (8 * i)));
        };
        // Layout: a 4-byte entry count, then for each entry a 4-byte id length, the id's bytes
        // with no terminator, and the value's 8 raw bytes.
        put (c.entries.size(), 4);
        for (const auto& [entryId, value] : c.entries)
        {
            put (entryId.size(), 4);
            data.insert (data.end(), entryId.begin(), entryId.end());
            uint64_t bits = 0;
            // memcpy carries the double's bit pattern, infinity and NaN included, into an integer
            // that put can write.
            std::memcpy (&bits, &value, sizeof (bits));
            put (bits, 8);
        }
        // Zero-filled, so header fields not set below, fVersion among them, hold 0; the
        // 31-character case shows SetChunk accepts that.
        std::vector<char> storage ((size_t) AAX_ChunkAllocationSize ((uint32_t) data.size()), 0);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
        chunk->fSize = (int32_t) data.size();
        chunk->fChunkID = AAX_ControlsChunkID;
        std::memcpy (chunk->fData, data.data(), data.size());

        // Gain is reset to 0.25 before each case, so 0.25 afterwards means the Gain entry was not
        // applied: the whole chunk refused at 32 characters, or the entry skipped when its value
        // is infinite or NaN.
        effect.UpdateParameterNormalizedValue ("Gain", 0.25, AAX_eUpdateSource_Parameter);
        effect.updates.clear();
        EXPECT_EQ (effect.SetChunk (AAX_ControlsChunkID, chunk), c.result);
        EXPECT_EQ (effect.updates, c.updates);
        EXPECT_DOUBLE_EQ (normalized (effect, "Gain"), c.gain);
    }
}

TEST (AaxParameters, CustomDataAndNotificationsAnswerZeroByDefault)
{
    // With nothing to report, GetCustomData writes zero bytes over the 99 sentinel; a
    // preview-state notification is accepted with or without its 4-byte payload.
    ToyEffect effect;
    effect.Initialize (nullptr);
    uint32_t written = 99;
    char buffer[8] = {};
    EXPECT_EQ (effect.GetCustomData (AAX_FourCC ("sess"), sizeof (buffer), buffer, &written), AAX_SUCCESS);
    EXPECT_EQ (written, 0u);
    const int32_t previewOn = 1;
    EXPECT_EQ (effect.NotificationReceived (AAX_eNotificationEvent_ASPreviewState, &previewOn, 4), AAX_SUCCESS);
    EXPECT_EQ (effect.NotificationReceived (AAX_eNotificationEvent_ASPreviewState, nullptr, 0), AAX_SUCCESS);
}

namespace
{
// Makes the base's protected getters public, so the test can read what Initialize and
// InitOutputBounds stored.
struct ProbeProcessor final : AAX_CHostProcessor
{
    using AAX_CHostProcessor::GetEffectParameters;
    using AAX_CHostProcessor::GetHostProcessorDelegate;
    using AAX_CHostProcessor::GetLocation;
    using AAX_CHostProcessor::GetSrcEnd;
    using AAX_CHostProcessor::GetSrcStart;
};

// A delegate whose one method declines; enough for a host that offers a host-processor delegate.
struct NoAnalysis final : AAX_IHostProcessorDelegate
{
    AAX_Result ForceAnalyze() override   { return AAX_ERROR_UNIMPLEMENTED; }
};
} // namespace

TEST (AaxHostProcessor, KeepsHostInterfacesBoundsAndLocation)
{
    // Without a host Initialize fails as not initialized; with one, the processor takes the effect
    // and the delegate from it. InitOutputBounds keeps the source range and gives the destination
    // the same range, 100 to 4900; Uninitialize drops both interfaces.
    ProbeProcessor processor;
    EXPECT_EQ (processor.Initialize (nullptr), AAX_ERROR_NOT_INITIALIZED);

    ToyEffect effect;
    NoAnalysis delegate;
    ToyHost host;
    host.effect = &effect;
    host.delegate = &delegate;
    ASSERT_EQ (processor.Initialize (&host), AAX_SUCCESS);
    EXPECT_EQ (processor.GetEffectParameters(), &effect);
    EXPECT_EQ (processor.GetHostProcessorDelegate(), &delegate);

    int64_t srcStart = 100, srcEnd = 4900, dstStart = 0, dstEnd = 0;
    ASSERT_EQ (processor.InitOutputBounds (&srcStart, &srcEnd, &dstStart, &dstEnd), AAX_SUCCESS);
    EXPECT_EQ (processor.GetSrcStart(), 100);
    EXPECT_EQ (processor.GetSrcEnd(), 4900);
    EXPECT_EQ (dstStart, 100);
    EXPECT_EQ (dstEnd, 4900);
    // A null bound pointer is refused.
    EXPECT_EQ (processor.InitOutputBounds (nullptr, &srcEnd, &dstStart, &dstEnd), AAX_ERROR_NULL_OBJECT);
    processor.SetLocation (2048);
    EXPECT_EQ (processor.GetLocation(), 2048);

    AAX_CString suffix;
    // The base offers no clip-name suffix.
    EXPECT_EQ (processor.GetClipNameSuffix (32, &suffix), AAX_ERROR_UNIMPLEMENTED);

    EXPECT_EQ (processor.Uninitialize(), AAX_SUCCESS);
    EXPECT_EQ (processor.GetEffectParameters(), nullptr);
    EXPECT_EQ (processor.GetHostProcessorDelegate(), nullptr);
}

namespace
{
// Logs each hook the base calls, so the test can check their order across container hand-overs.
struct ProbeGUI final : AAX_CEffectGUI
{
    std::vector<std::string> calls;
    using AAX_CEffectGUI::GetViewContainerPtr;
    using AAX_CEffectGUI::GetViewContainerType;

    AAX_Result ParameterUpdated (AAX_CParamID id) override   { calls.push_back (std::string ("updated ") + id); return 0; }

protected:
    void CreateViewContents() override    { calls.push_back ("contents"); }
    // Logs the container type as the base holds it when this hook runs.
    void CreateViewContainer() override   { calls.push_back ("create " + std::to_string (GetViewContainerType())); }
    void DeleteViewContainer() override   { calls.push_back ("delete"); }
};

// A container whose native pointer is the address of its own int, so the test can recognise the
// exact pointer the GUI hands back.
struct FakeView final : AAX_IViewContainer
{
    int32_t type = AAX_eViewContainer_Type_NSView;
    int native = 0;
    int32_t GetType() override                 { return type; }
    void* GetPtr() override                    { return &native; }
    AAX_Result SetViewSize (AAX_Point&) override   { return 0; }
};
} // namespace

TEST (AaxEffectGUI, ContainerHandOverCreatesThenReportsEveryParameterAndWithdrawalDeletes)
{
    // CreateViewContents runs once, during Initialize; each container handed over creates the view
    // container and reports every parameter in registration order, and withdrawing it, by null or
    // by Uninitialize, deletes it. host.effect is set before Initialize because the parameters
    // reported come from that effect.
    ToyEffect effect;
    effect.Initialize (nullptr);
    ToyHost host;
    host.effect = &effect;

    ProbeGUI gui;
    ASSERT_EQ (gui.Initialize (&host), AAX_SUCCESS);
    EXPECT_EQ (gui.GetViewContainerType(), (int32_t) AAX_eViewContainer_Type_NULL);
    EXPECT_EQ (gui.GetViewContainerPtr(), nullptr);

    FakeView view;
    // A second host object carries the view container; its effect is null, yet the GUI still
    // reports the parameters of the effect it took at Initialize.
    ToyHost windowHolder;
    windowHolder.container = &view;
    ASSERT_EQ (gui.SetViewContainer (&windowHolder), AAX_SUCCESS);
    EXPECT_EQ (gui.GetViewContainerPtr(), &view.native);
    ASSERT_EQ (gui.SetViewContainer (nullptr), AAX_SUCCESS);
    EXPECT_EQ (gui.GetViewContainerPtr(), nullptr);
    gui.SetViewContainer (&windowHolder);
    gui.Uninitialize();

    const std::vector<std::string> expected {
        "contents",
        "create 1", "updated MasterBypassID", "updated Gain", "updated Mode",
        "delete",
        "create 1", "updated MasterBypassID", "updated Gain", "updated Mode",
        "delete",
    };
    EXPECT_EQ (gui.calls, expected);

    // A real point is answered with success, while a null one is refused.
    AAX_Point size (7.0f, 7.0f);
    EXPECT_EQ (gui.GetViewSize (&size), AAX_SUCCESS);
    EXPECT_EQ (gui.GetViewSize (nullptr), AAX_ERROR_NULL_OBJECT);
}
