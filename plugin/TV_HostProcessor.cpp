#include "TV_HostProcessor.h"

#include "TV_Parameters.h"
#include "TV_SessionAccess.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <new>

TV_HostProcessor::~TV_HostProcessor()
{
    leaveSession();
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

void TV_HostProcessor::leaveSession()
{
    if (auto s = registeredWith.lock())
    {
        s->clearAnalyzeRequester (this);
        // A pass of ours that the host never ended will not end now.
        s->abandonCapture (this);
    }
    registeredWith.reset();
}

AAX_Result TV_HostProcessor::Uninitialize()
{
    leaveSession();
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

    // This processor's passes are its own: a pass of another window of the
    // instance that overlaps it cannot add to the capture it fills.
    s->beginCapture ((double) sampleRate, inputCount, GetSrcEnd() - GetSrcStart(), this);
    return AAX_SUCCESS;
}

AAX_Result TV_HostProcessor::AnalyzeAudio (const float* const inputs[], int32_t inputCount, int32_t* windowSize)
{
    if (windowSize == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    auto s = session();
    if (s == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    s->appendCapture (inputs, inputCount, *windowSize, this);
    return AAX_SUCCESS;
}

AAX_Result TV_HostProcessor::PostAnalyze()
{
    if (auto s = session())
        s->finishCapture (this);
    return AAX_SUCCESS;
}

//==============================================================================
AAX_Result TV_HostProcessor::PreRender (int32_t, int32_t, int32_t windowSize)
{
    envelope.reset();
    bypass = false;
    // The window size is the host's announcement; when a buffer that long cannot
    // be had, the render works through its windows in slices of a smaller one.
    try
    {
        gains.assign ((size_t) std::max (windowSize, minimumGainSlice), 1.0f);
    }
    catch (const std::bad_alloc&)
    {
        gains.assign ((size_t) minimumGainSlice, 1.0f);
    }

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

    const int64_t location = GetLocation();
    const bool multiply = ! bypass && envelope != nullptr;

    if (multiply && gains.size() < (size_t) n)
    {
        // A window longer than the buffer grows it; when memory does not allow
        // that, the window is worked through in slices of the buffer it has.
        try
        {
            gains.resize ((size_t) n);
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    if (preview)
        if (auto s = session())
            s->setPreviewPosition (location + n);

    if (inputs == nullptr || outputs == nullptr)
        return AAX_SUCCESS;

    if (! multiply)
    {
        for (int32_t c = 0; c < outputCount; ++c)
        {
            const float* source = inputs[std::min (c, inputCount - 1)];
            if (source != nullptr && outputs[c] != nullptr)
                juce::FloatVectorOperations::copy (outputs[c], source, n);
        }
        return AAX_SUCCESS;
    }

    float fallback[minimumGainSlice];
    float* const sliceGains = gains.empty() ? fallback : gains.data();
    const int32_t sliceLength = gains.empty() ? minimumGainSlice : (int32_t) std::min (gains.size(), (size_t) n);

    for (int32_t done = 0; done < n; done += sliceLength)
    {
        const int32_t count = std::min (sliceLength, n - done);
        envelope->compute (stem, location + done, count, sliceGains);
        for (int32_t c = 0; c < outputCount; ++c)
        {
            const float* source = inputs[std::min (c, inputCount - 1)];
            if (source != nullptr && outputs[c] != nullptr)
                juce::FloatVectorOperations::multiply (outputs[c] + done, source + done, sliceGains, count);
        }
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
