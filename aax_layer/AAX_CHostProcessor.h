#pragma once

// The AudioSuite host-processor component: AAX_IHostProcessor is what the host
// calls for the analysis and render passes; AAX_CHostProcessor is the base a
// plug-in derives from. The base keeps the host's interfaces, the source bounds
// and the current location.

#include "AAX_CString.h"
#include "AAX_HostInterfaces.h"

class AAX_IHostProcessor
{
public:
    virtual ~AAX_IHostProcessor() = default;

    virtual AAX_Result Initialize (IACFUnknown* host) = 0;
    virtual AAX_Result Uninitialize() = 0;

    // The selection: on entry the source bounds, on return the output bounds.
    virtual AAX_Result InitOutputBounds (int64_t* srcStart, int64_t* srcEnd, int64_t* dstStart, int64_t* dstEnd) = 0;
    // Location of the next window's first sample, counted from the selection's start.
    virtual AAX_Result SetLocation (int64_t sample) = 0;

    // A render pass: PreRender, RenderAudio per window, PostRender.
    virtual AAX_Result PreRender (int32_t inputCount, int32_t outputCount, int32_t windowSize) = 0;
    virtual AAX_Result RenderAudio (const float* const inputs[], int32_t inputCount, float* const outputs[],
                                    int32_t outputCount, int32_t* windowSize) = 0;
    virtual AAX_Result PostRender() = 0;

    // An analysis pass: PreAnalyze, AnalyzeAudio per window, PostAnalyze.
    virtual AAX_Result PreAnalyze (int32_t inputCount, int32_t outputCount) = 0;
    virtual AAX_Result AnalyzeAudio (const float* const inputs[], int32_t inputCount, int32_t* windowSize) = 0;
    virtual AAX_Result PostAnalyze() = 0;

    // Text the host appends to the rendered clip's name.
    virtual AAX_Result GetClipNameSuffix (int32_t maxLength, AAX_IString* suffix) const = 0;
};

class AAX_CHostProcessor : public AAX_IHostProcessor
{
public:
    AAX_CHostProcessor() = default;
    AAX_CHostProcessor (const AAX_CHostProcessor&) = delete;
    AAX_CHostProcessor& operator= (const AAX_CHostProcessor&) = delete;
    ~AAX_CHostProcessor() override = default;

    // Takes the controller, the host-processor delegate and the effect-parameters
    // interface from the host; AAX_ERROR_NOT_INITIALIZED without a host.
    AAX_Result Initialize (IACFUnknown* host) override;
    // Forgets them.
    AAX_Result Uninitialize() override;

    // Stores the source bounds; the output bounds equal them.
    AAX_Result InitOutputBounds (int64_t* srcStart, int64_t* srcEnd, int64_t* dstStart, int64_t* dstEnd) override;
    AAX_Result SetLocation (int64_t sample) override;

    // The base passes do nothing and answer 0.
    AAX_Result PreRender (int32_t, int32_t, int32_t) override   { return AAX_SUCCESS; }
    AAX_Result RenderAudio (const float* const[], int32_t, float* const[], int32_t, int32_t*) override   { return AAX_SUCCESS; }
    AAX_Result PostRender() override   { return AAX_SUCCESS; }
    AAX_Result PreAnalyze (int32_t, int32_t) override   { return AAX_SUCCESS; }
    AAX_Result AnalyzeAudio (const float* const[], int32_t, int32_t*) override   { return AAX_SUCCESS; }
    AAX_Result PostAnalyze() override   { return AAX_SUCCESS; }

    // No suffix: AAX_ERROR_UNIMPLEMENTED.
    AAX_Result GetClipNameSuffix (int32_t, AAX_IString*) const override   { return AAX_ERROR_UNIMPLEMENTED; }

protected:
    AAX_IController* GetController() const noexcept                        { return mController; }
    AAX_IEffectParameters* GetEffectParameters() const noexcept            { return mEffectParameters; }
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate() const noexcept  { return mHostProcessorDelegate; }
    int64_t GetSrcStart() const noexcept    { return mSrcStart; }
    int64_t GetSrcEnd() const noexcept      { return mSrcEnd; }
    int64_t GetLocation() const noexcept    { return mLocation; }

private:
    AAX_IController* mController = nullptr;
    AAX_IHostProcessorDelegate* mHostProcessorDelegate = nullptr;
    AAX_IEffectParameters* mEffectParameters = nullptr;
    int64_t mSrcStart = 0;
    int64_t mSrcEnd = 0;
    int64_t mLocation = 0;
};
