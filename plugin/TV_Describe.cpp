// The answer to the host's registration request: one effect that exists only
// as an AudioSuite effect, with three components.

#include "TV_Describe.h"
#include "TV_GUI.h"
#include "TV_HostProcessor.h"
#include "TV_Parameters.h"

#include "aax_layer/AAX_ICollection.h"

namespace
{
// Reverse-DNS identifier of the effect.
constexpr const char* effectIdentifier = "com.velmorandi.talvero.audiosuite";

// Category of the effect's AudioSuite menu.
constexpr uint32_t effectCategory = 0x2000;

struct Property
{
    AAX_EProperty number;
    AAX_CPropertyValue value;
};

// In this order. No real-time plug-in id and no process component: the host
// offers the effect only as AudioSuite.
constexpr Property properties[] = {
    { AAX_eProperty_ManufacturerID, (AAX_CPropertyValue) TV_kManufacturerID },
    { AAX_eProperty_ProductID, (AAX_CPropertyValue) TV_kProductID },
    { AAX_eProperty_PlugInID_AudioSuite, (AAX_CPropertyValue) TV_kAudioSuitePlugInID },
    { 113, 48 },
    { 114, 48 },
    { 151, 0 },
    { 102, 1 },
    { 107, 1 },
    { 108, 1 },
    { 115, 1 },
    { 118, 1 },
};
} // namespace

AAX_Result GetEffectDescriptions (AAX_ICollection* collection)
{
    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    AAX_IEffectDescriptor* descriptor = collection->NewDescriptor();
    if (descriptor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    AAX_Result result = AAX_SUCCESS;
    AAX_IPropertyMap* map = descriptor->NewPropertyMap();
    if (map == nullptr)
    {
        result = AAX_ERROR_NULL_OBJECT;
    }
    else
    {
        // The code of the last property the map rejected, or 0.
        for (const auto& p : properties)
            if (const AAX_Result r = map->AddProperty (p.number, p.value); r != AAX_SUCCESS)
                result = r;

        for (const char* name : { "TALVERO", "TALVRO", "TaVro", "TVro" })
            descriptor->AddName (name);

        descriptor->AddCategory (effectCategory);
        descriptor->AddProcPtr (reinterpret_cast<void*> (&TV_Parameters::Create), kAAX_ProcPtrID_Create_EffectParameters);
        descriptor->AddProcPtr (reinterpret_cast<void*> (&TV_HostProcessor::Create), kAAX_ProcPtrID_Create_HostProcessor);
        descriptor->AddProcPtr (reinterpret_cast<void*> (&TV_GUI_Create), kAAX_ProcPtrID_Create_EffectGUI);

        if (const AAX_Result r = descriptor->SetProperties (map); r != AAX_SUCCESS)
            result = r;
        if (result == AAX_SUCCESS)
            result = collection->AddEffect (effectIdentifier, descriptor);
    }

    collection->SetManufacturerName ("velmorandi");
    collection->AddPackageName ("TALVERO");
    collection->AddPackageName ("TVro");
    collection->SetPackageVersion (1);
    return result;
}

// The module's registration entry.
AAX_EXPORT AAX_Result AAXRegisterPlugIn (AAX_ICollection* collection)
{
    return GetEffectDescriptions (collection);
}
