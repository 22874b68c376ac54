/*
 * Base host-processor behaviour. Initialize takes the controller, host-processor delegate and
 * effect-parameters interfaces from the host object; Uninitialize clears them. InitOutputBounds
 * records the source range and hands it back unchanged as the output range, so output spans the
 * same samples. SetLocation stores the sample position.
 */
#include "AAX_CHostProcessor.h"

AAX_Result AAX_CHostProcessor::Initialize (IACFUnknown* host)
{
    if (host == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;
    mController = host->GetController();
    mHostProcessorDelegate = host->GetHostProcessorDelegate();
    mEffectParameters = host->GetEffectParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::Uninitialize()
{
    mController = nullptr;
    mHostProcessorDelegate = nullptr;
    mEffectParameters = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::InitOutputBounds (int64_t* srcStart, int64_t* srcEnd, int64_t* dstStart, int64_t* dstEnd)
{
    if (srcStart == nullptr || srcEnd == nullptr || dstStart == nullptr || dstEnd == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    mSrcStart = *srcStart;
    mSrcEnd = *srcEnd;
    *dstStart = *srcStart;
    *dstEnd = *srcEnd;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::SetLocation (int64_t sample)
{
    mLocation = sample;
    return AAX_SUCCESS;
}
