// libFuzzer entry: restores arbitrary bytes as the controls chunk of a small
// effect (one parameter of each value type plus the master bypass) and aborts
// on any broken promise of the restore (the check the seeded test runs).

#include "aax_layer/AAX_CEffectParameters.h"
#include "aax_layer/AAX_Displays.h"
#include "aax_layer/AAX_Tapers.h"
#include "tests/aax_layer/ControlsChunkCheck.h"

#include <cstdio>
#include <cstdlib>

namespace
{
class FuzzEffect final : public AAX_CEffectParameters
{
protected:
    AAX_Result EffectInit() override
    {
        mParameterManager.AddParameter (new AAX_CParameter<bool> (kAAX_ParameterIdentifier_Bypass, "Bypass", false,
                                                                   AAX_CBinaryTaperDelegate<bool>(),
                                                                   AAX_CBinaryDisplayDelegate<bool> ("bypass", "on"), true));
        mParameterManager.AddParameter (new AAX_CParameter<float> ("EssPad", "Ess Extend", 0.0f,
                                                                    AAX_CLinearTaperDelegate<float, 0> (-200.0f, 200.0f),
                                                                    AAX_CNumberDisplayDelegate<float, 2u, 0u>(), true));
        static const char* const names[] = { "Voice", "Ess", "Breath" };
        mParameterManager.AddParameter (new AAX_CParameter<int32_t> ("Output", "Output", 0, AAX_CStateTaperDelegate<int32_t> (0, 2),
                                                                      AAX_CStateDisplayDelegate<int32_t> (3, names), true));
        return AAX_SUCCESS;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzEffect* effect = []
    {
        auto* e = new FuzzEffect();
        e->Initialize (nullptr);
        return e;
    }();

    const std::string fault = tvtest::checkControlsChunk (*effect, data, size);
    if (! fault.empty())
    {
        std::fprintf (stderr, "controls chunk: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
