#pragma once

// The description interfaces that the host implements and hands to the plug-in's
// registration entry: a collection of effects, each described by a descriptor
// with a property map and the factories of its components.

#include "AAX.h"

class AAX_IEffectParameters;
class AAX_IHostProcessor;
class AAX_IEffectGUI;

// Factories that AAX_IEffectDescriptor::AddProcPtr registers.
typedef AAX_IEffectParameters* (*AAX_CreateEffectParametersProc)();
typedef AAX_IHostProcessor* (*AAX_CreateHostProcessorProc)();
typedef AAX_IEffectGUI* (*AAX_CreateEffectGUIProc)();

class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) = 0;
};

// Creators answer null on failure; the other calls answer 0 on success.
class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;   // owned by the host
    virtual AAX_Result AddName (const char* name) = 0;
    virtual AAX_Result AddCategory (uint32_t category) = 0;
    virtual AAX_Result AddProcPtr (void* procPtr, AAX_CProcPtrID procId) = 0;
    virtual AAX_Result SetProperties (AAX_IPropertyMap* properties) = 0;
};

class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;   // owned by the host
    virtual AAX_Result AddEffect (const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName (const char* name) = 0;
    virtual AAX_Result AddPackageName (const char* name) = 0;
    virtual AAX_Result SetPackageVersion (uint32_t version) = 0;
};

// The registration entry every plug-in module exports under this name: the host
// calls it once with its collection; a non-zero result is a failed registration.
#define AAX_REGISTRATION_ENTRY_NAME "AAXRegisterPlugIn"
typedef AAX_Result (*AAX_RegistrationEntryProc) (AAX_ICollection* collection);

// Marks the registration entry as the module's one exported symbol.
#define AAX_EXPORT extern "C" __attribute__ ((visibility ("default")))

// The plug-in's answer to the registration request; its registration entry calls it.
AAX_Result GetEffectDescriptions (AAX_ICollection* collection);
