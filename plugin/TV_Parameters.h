#pragma once

// The effect-parameters component of one effect instance: owns the instance's
// session, creates the six host parameters and keeps the session in step with
// them, hands the session to the other components through custom data, passes
// the host's AudioSuite preview state into the session, and carries the saved
// state chunks (the controls chunk 'elck' and the calibration chunk 'calb').

#include "TV_SessionAccess.h"

#include "aax_layer/AAX_CEffectParameters.h"
#include "engine/Session.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

// Host parameter ids, in the host's parameter order. Their ranges, defaults and
// steps are in engine/Parameters.h; the editor reports its changes by
// tv::ParamId, whose numbers follow another fixed order (TV_GUI maps them).
namespace TV_ParameterID
{
constexpr AAX_CParamID bypass = kAAX_ParameterIdentifier_Bypass;
constexpr AAX_CParamID essSens = "EssSens";
constexpr AAX_CParamID breathSens = "BreathSens";
constexpr AAX_CParamID essPad = "EssPad";
constexpr AAX_CParamID breathPad = "BreathPad";
constexpr AAX_CParamID output = "Output";
} // namespace TV_ParameterID

// Identity of the product in the effect description and the chunk headers.
constexpr AAX_CTypeID TV_kManufacturerID = AAX_FourCC ("Manu");
constexpr AAX_CTypeID TV_kProductID = AAX_FourCC ("Tvro");
constexpr AAX_CTypeID TV_kAudioSuitePlugInID = AAX_FourCC ("TvAS");
constexpr AAX_CTypeID TV_kCalibrationChunkID = AAX_FourCC ("calb");

class TV_Parameters final : public AAX_CEffectParameters
{
public:
    TV_Parameters();
    ~TV_Parameters() override;

    // The factory registered with the host.
    static AAX_IEffectParameters* Create();

    // Normalised host values of the values the editor reports: a sensitivity as
    // a fraction 0..1, an extend in milliseconds, the output stem as its label
    // number; each clamped to 0..1. Computed in double, so that the host's taper
    // turns every whole-millisecond extend back into the very same float (in
    // single precision 176 of the 401 would come back different, each a spurious
    // write and re-segmentation).
    static double NormalizedSensitivity (float fraction);
    static double NormalizedExtend (float milliseconds);
    static double NormalizedOutput (float labelNumber);

    AAX_Result NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size) override;
    AAX_Result UpdateParameterNormalizedValue (AAX_CParamID id, double normalizedValue, AAX_EUpdateSource source) override;

    // Chunk index 1 is 'calb'; everything else is the base's controls chunk.
    AAX_Result GetNumberOfChunks (int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkId) const override;
    AAX_Result GetChunkSize (AAX_CTypeID chunkId, uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) override;
    AAX_Result CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;

    // 'sess' (the session's address) and 'sesh' (a share in the session).
    AAX_Result GetCustomData (AAX_CTypeID typeId, uint32_t size, void* data, uint32_t* written) const override;

protected:
    AAX_Result EffectInit() override;

private:
    // Copies the sensitivities, the extends and then the output stem from the
    // host parameters into the session.
    void syncSession();
    // Serialises the session's taught examples into chunkCache; chunkMutex held.
    void rebuildChunkCache() const;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;   // JUCE's message system exists before the session is made
    std::shared_ptr<tv::Session> session;               // set once in the constructor, never replaced
    mutable juce::MemoryBlock chunkCache;               // 'calb' payload of the latest size request
    mutable std::mutex chunkMutex;                      // guards chunkCache
    std::mutex outputMutex;                             // reading "Output" and setting the stem, as one step
};
