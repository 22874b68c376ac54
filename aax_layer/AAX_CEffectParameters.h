#pragma once

// The effect-parameters component: AAX_IEffectParameters is what the host and the
// instance's other components call; AAX_CEffectParameters is the base a plug-in
// derives from, with the parameter manager, the controls chunk 'elck', custom
// data and notifications.

#include "AAX_CParameterManager.h"
#include "AAX_HostInterfaces.h"

#include <set>
#include <string>
#include <vector>

class AAX_IEffectParameters
{
public:
    virtual ~AAX_IEffectParameters() = default;

    virtual AAX_Result Initialize (IACFUnknown* host) = 0;
    virtual AAX_Result Uninitialize() = 0;
    virtual AAX_Result NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size) = 0;

    // Parameters. Calls naming an id that is not held answer
    // AAX_ERROR_INVALID_PARAMETER_ID; missing output pointers AAX_ERROR_NULL_OBJECT.
    virtual AAX_Result GetNumberOfParameters (int32_t* count) const = 0;
    virtual AAX_Result GetMasterBypassParameter (AAX_IString* id) const = 0;
    virtual AAX_Result GetParameterIndex (AAX_CParamID id, int32_t* index) const = 0;
    virtual AAX_Result GetParameterIDFromIndex (int32_t index, AAX_IString* id) const = 0;
    virtual AAX_Result GetParameterName (AAX_CParamID id, AAX_IString* name) const = 0;
    virtual AAX_Result GetParameterIsAutomatable (AAX_CParamID id, AAX_CBoolean* automatable) const = 0;
    virtual AAX_Result GetParameterNumberOfSteps (AAX_CParamID id, int32_t* steps) const = 0;
    virtual AAX_Result GetParameterType (AAX_CParamID id, AAX_EParameterType* type) const = 0;
    virtual AAX_Result GetParameterValueString (AAX_CParamID id, AAX_IString* text, int32_t maxLength) const = 0;
    virtual AAX_Result GetParameterValueFromString (AAX_CParamID id, double* normalizedValue, const AAX_IString& text) const = 0;
    virtual AAX_Result GetParameterDefaultNormalizedValue (AAX_CParamID id, double* normalizedValue) const = 0;
    virtual AAX_Result GetParameterNormalizedValue (AAX_CParamID id, double* normalizedValue) const = 0;
    // A write from the plug-in side (the editor): a request to the host, which
    // answers with UpdateParameterNormalizedValue.
    virtual AAX_Result SetParameterNormalizedValue (AAX_CParamID id, double normalizedValue) = 0;
    virtual AAX_Result TouchParameter (AAX_CParamID id) = 0;
    virtual AAX_Result ReleaseParameter (AAX_CParamID id) = 0;
    // Every change of a parameter arrives here: the host's answer to a write, its
    // automation and presets, and the restore of the controls chunk.
    virtual AAX_Result UpdateParameterNormalizedValue (AAX_CParamID id, double normalizedValue, AAX_EUpdateSource source) = 0;

    // Saved state.
    virtual AAX_Result GetNumberOfChunks (int32_t* count) const = 0;
    virtual AAX_Result GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkId) const = 0;
    virtual AAX_Result GetChunkSize (AAX_CTypeID chunkId, uint32_t* size) const = 0;
    virtual AAX_Result GetChunk (AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const = 0;
    virtual AAX_Result SetChunk (AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) = 0;
    virtual AAX_Result CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const = 0;

    // Data handed between the components of one instance.
    virtual AAX_Result GetCustomData (AAX_CTypeID typeId, uint32_t size, void* data, uint32_t* written) const = 0;
};

class AAX_CEffectParameters : public AAX_IEffectParameters
{
public:
    AAX_CEffectParameters() = default;
    AAX_CEffectParameters (const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator= (const AAX_CEffectParameters&) = delete;
    ~AAX_CEffectParameters() override;

    // Takes the host's controller and automation, calls EffectInit, then keeps
    // the master bypass out of the controls chunk. Answers EffectInit's result.
    AAX_Result Initialize (IACFUnknown* host) override;
    // Detaches the parameters from the host and forgets the host's interfaces.
    AAX_Result Uninitialize() override;
    // Updates the preview-state parameter, when there is one, on 'ASPv'; answers 0.
    AAX_Result NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size) override;

    AAX_Result GetNumberOfParameters (int32_t* count) const override;
    AAX_Result GetMasterBypassParameter (AAX_IString* id) const override;
    AAX_Result GetParameterIndex (AAX_CParamID id, int32_t* index) const override;
    AAX_Result GetParameterIDFromIndex (int32_t index, AAX_IString* id) const override;
    AAX_Result GetParameterName (AAX_CParamID id, AAX_IString* name) const override;
    AAX_Result GetParameterIsAutomatable (AAX_CParamID id, AAX_CBoolean* automatable) const override;
    AAX_Result GetParameterNumberOfSteps (AAX_CParamID id, int32_t* steps) const override;
    AAX_Result GetParameterType (AAX_CParamID id, AAX_EParameterType* type) const override;
    AAX_Result GetParameterValueString (AAX_CParamID id, AAX_IString* text, int32_t maxLength) const override;
    AAX_Result GetParameterValueFromString (AAX_CParamID id, double* normalizedValue, const AAX_IString& text) const override;
    AAX_Result GetParameterDefaultNormalizedValue (AAX_CParamID id, double* normalizedValue) const override;
    AAX_Result GetParameterNormalizedValue (AAX_CParamID id, double* normalizedValue) const override;
    AAX_Result SetParameterNormalizedValue (AAX_CParamID id, double normalizedValue) override;
    AAX_Result TouchParameter (AAX_CParamID id) override;
    AAX_Result ReleaseParameter (AAX_CParamID id) override;
    // Stores the value in the parameter.
    AAX_Result UpdateParameterNormalizedValue (AAX_CParamID id, double normalizedValue, AAX_EUpdateSource source) override;

    // One chunk, the controls chunk 'elck' at index 0.
    AAX_Result GetNumberOfChunks (int32_t* count) const override;
    // Index 0 gives 'elck'; other indexes give id 0 and AAX_ERROR_INVALID_CHUNK_INDEX.
    AAX_Result GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkId) const override;
    // The following answer AAX_ERROR_INVALID_CHUNK_ID for any id but 'elck'.
    AAX_Result GetChunkSize (AAX_CTypeID chunkId, uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) override;
    AAX_Result CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;

    // Answers 0 with nothing written (*written = 0) for every type.
    AAX_Result GetCustomData (AAX_CTypeID typeId, uint32_t size, void* data, uint32_t* written) const override;

protected:
    // The derived effect creates its parameters here; called once by Initialize.
    virtual AAX_Result EffectInit()   { return AAX_SUCCESS; }

    // Keeps a parameter out of the controls chunk.
    void FilterParameterIDOnSave (AAX_CParamID id);

    AAX_IController* GetController() const noexcept   { return mController; }

    AAX_CParameterManager mParameterManager;

private:
    struct ControlValue
    {
        std::string id;
        double normalized;
    };

    // Checks the output pointer and the id, then lets read fill the output.
    template <typename Out, typename Read>
    AAX_Result readParameter (AAX_CParamID id, Out* out, Read&& read) const;

    std::vector<ControlValue> currentControls() const;
    static bool parseControls (const AAX_SPlugInChunk& chunk, std::vector<ControlValue>& out);

    std::set<std::string> mFilteredOnSave;
    AAX_IController* mController = nullptr;
    AAX_IAutomationDelegate* mAutomationDelegate = nullptr;
};
