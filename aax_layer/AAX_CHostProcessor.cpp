#include "AAX_CHostProcessor.h"

AAX_Result AAX_CHostProcessor::Initialize (IACFUnknown* host)
{
    if (host == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;
    controller = host->GetController();
    delegate = host->GetHostProcessorDelegate();
    effectParameters = host->GetEffectParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::Uninitialize()
{
    controller = nullptr;
    delegate = nullptr;
    effectParameters = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::InitOutputBounds (int64_t* srcStart, int64_t* srcEnd, int64_t* dstStart, int64_t* dstEnd)
{
    if (srcStart == nullptr || srcEnd == nullptr || dstStart == nullptr || dstEnd == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    srcStartSample = *srcStart;
    srcEndSample = *srcEnd;
    *dstStart = *srcStart;
    *dstEnd = *srcEnd;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::SetLocation (int64_t sample)
{
    location = sample;
    return AAX_SUCCESS;
}
