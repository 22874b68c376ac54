#include "TV_HostProcessor.h"

#include "TV_Parameters.h"
#include "TV_SessionAccess.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

TV_HostProcessor::~TV_HostProcessor()
{
    withdrawRequester();
}

AAX_IHostProcessor* TV_HostProcessor::Create()
{
    return new TV_HostProcessor();
}

std::shared_ptr<tv::Session> TV_HostProcessor::session() const
{
    return TV_ShareSession (GetEffectParameters());
}

AAX_Result TV_HostProcessor::Initialize (IACFUnknown* host)
{
    if (const AAX_Result result = AAX_CHostProcessor::Initialize (host); result != AAX_SUCCESS)
        return result;

    if (auto s = session())
    {
        registeredWith = s;
        s->setAnalyzeRequester (this, [this] {
            // Runs under the session's requester lock; the host answers later with
            // an analysis pass, and whether it can is not our concern here.
            if (auto* delegate = GetHostProcessorDelegate())
                delegate->ForceAnalyze();
        });
    }
    return AAX_SUCCESS;
}

void TV_HostProcessor::withdrawRequester()
{
    if (auto s = registeredWith.lock())
        s->clearAnalyzeRequester (this);
    registeredWith.reset();
}

AAX_Result TV_HostProcessor::Uninitialize()
{
    withdrawRequester();
    return AAX_CHostProcessor::Uninitialize();
}

//==============================================================================
AAX_Result TV_HostProcessor::PreAnalyze (int32_t inputCount, int32_t)
{
    auto s = session();
    if (s == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    AAX_CSampleRate sampleRate = 48000.0f;
    if (auto* controller = GetController())
        controller->GetSampleRate (&sampleRate);

    s->beginCapture ((double) sampleRate, inputCount, GetSrcEnd() - GetSrcStart());
    return AAX_SUCCESS;
}

AAX_Result TV_HostProcessor::AnalyzeAudio (const float* const inputs[], int32_t inputCount, int32_t* windowSize)
{
    if (windowSize == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    auto s = session();
    if (s == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    s->appendCapture (inputs, inputCount, *windowSize);
    return AAX_SUCCESS;
}

AAX_Result TV_HostProcessor::PostAnalyze()
{
    if (auto s = session())
        s->finishCapture();
    return AAX_SUCCESS;
}

//==============================================================================
AAX_Result TV_HostProcessor::PreRender (int32_t, int32_t, int32_t windowSize)
{
    envelope.reset();
    bypass = false;
    gains.assign ((size_t) std::max (windowSize, 256), 1.0f);

    auto* effectParameters = GetEffectParameters();
    if (effectParameters == nullptr)
        return AAX_SUCCESS;

    double bypassValue = 0.0;
    if (effectParameters->GetParameterNormalizedValue (TV_ParameterID::bypass, &bypassValue) == AAX_SUCCESS)
        bypass = bypassValue > 0.5;

    if (auto s = session())
    {
        preview = s->previewing();
        stem = static_cast<tv::Label> (s->outputMode());
        if (auto segmentation = s->segmentation())
            envelope = std::make_unique<tv::GainEnvelope> (std::move (segmentation));
        s->setPreviewPosition (preview ? 0 : -1);
    }
    return AAX_SUCCESS;
}

AAX_Result TV_HostProcessor::RenderAudio (const float* const inputs[], int32_t inputCount, float* const outputs[],
                                          int32_t outputCount, int32_t* windowSize)
{
    if (windowSize == nullptr || inputCount < 1)
        return AAX_ERROR_NULL_OBJECT;
    const int32_t n = *windowSize;
    if (n < 1)
        return AAX_SUCCESS;

    if (gains.size() < (size_t) n)
        gains.resize ((size_t) n);

    const int64_t location = GetLocation();
    const bool multiply = ! bypass && envelope != nullptr;
    if (multiply)
        envelope->compute (stem, location, n, gains.data());

    if (preview)
        if (auto s = session())
            s->setPreviewPosition (location + n);

    if (inputs == nullptr || outputs == nullptr)
        return AAX_SUCCESS;

    for (int32_t c = 0; c < outputCount; ++c)
    {
        const float* source = inputs[std::min (c, inputCount - 1)];
        float* destination = outputs[c];
        if (source == nullptr || destination == nullptr)
            continue;
        if (multiply)
            juce::FloatVectorOperations::multiply (destination, source, gains.data(), n);
        else
            juce::FloatVectorOperations::copy (destination, source, n);
    }
    return AAX_SUCCESS;
}

AAX_Result TV_HostProcessor::PostRender()
{
    envelope.reset();
    if (auto s = session())
        s->setPreviewPosition (-1);
    preview = false;
    return AAX_SUCCESS;
}
