#pragma once

// The AudioSuite host-processor component of one effect instance. The analysis
// pass captures the host's selection into the session; a render (or preview)
// pass writes the chosen stem, each window multiplied by the per-sample gains of
// a gain envelope built from the session's segmentation at the start of the pass.
// It also asks the host for an analysis pass when the editor's CAPTURE is
// pressed, as the session's analyse requester.

#include "aax_layer/AAX_CHostProcessor.h"
#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"
#include "engine/Session.h"

#include <memory>
#include <vector>

class TV_HostProcessor final : public AAX_CHostProcessor
{
public:
    TV_HostProcessor() = default;
    // Leaves the session (see leaveSession) if Uninitialize has not.
    ~TV_HostProcessor() override;

    // The factory registered with the host.
    static AAX_IHostProcessor* Create();

    // The instance's session, found afresh through the effect parameters; the
    // share keeps it alive while the caller holds it. Null when not reachable.
    std::shared_ptr<tv::Session> session() const;

    // Registers this processor as the session's analyse requester.
    AAX_Result Initialize (IACFUnknown* host) override;
    // Leaves the session, then lets go of the host's interfaces.
    AAX_Result Uninitialize() override;

    AAX_Result RenderAudio (const float* const inputs[], int32_t inputCount, float* const outputs[], int32_t outputCount,
                            int32_t* windowSize) override;
    AAX_Result PreRender (int32_t inputCount, int32_t outputCount, int32_t windowSize) override;
    AAX_Result PostRender() override;
    AAX_Result AnalyzeAudio (const float* const inputs[], int32_t inputCount, int32_t* windowSize) override;
    AAX_Result PreAnalyze (int32_t inputCount, int32_t outputCount) override;
    AAX_Result PostAnalyze() override;

private:
    // Withdraws the analyse requester and drops the pass this processor began
    // and the host never ended.
    void leaveSession();

    // The session this processor registered its analyse requester with. Weak: it
    // owns nothing, but the registration can be withdrawn even when the host has
    // already destroyed the effect parameters and another component still holds
    // the session.
    std::weak_ptr<tv::Session> registeredWith;

    // State of the current render pass; touched only by the pass callbacks.
    std::unique_ptr<tv::GainEnvelope> envelope;
    tv::Label stem = tv::Label::VOICE;
    bool bypass = false;
    bool preview = false;
    std::vector<float> gains;

    // The gain buffer's length at least: PreRender allocates this much whatever
    // window size the host announces.
    static constexpr int32_t minimumGainSlice = 256;
};
