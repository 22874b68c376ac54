#pragma once

// Basic types, result codes, constants and records of our AAX-shaped host
// interface. This is our own small stand-in for the host SDK (see README.md):
// it carries the names and calls the plug-in shell uses, with the behaviour the
// shell relies on, and nothing else.

#include <cstddef>
#include <cstdint>

typedef int32_t AAX_Result;
typedef uint32_t AAX_CTypeID;        // a four-character code
typedef const char* AAX_CParamID;    // a parameter identifier (shorter than 32 characters)
typedef uint8_t AAX_CBoolean;
typedef float AAX_CSampleRate;
typedef uint32_t AAX_CProcPtrID;
typedef uint32_t AAX_EProperty;      // a property number of the effect description
typedef int32_t AAX_CPropertyValue;

// Result codes.
enum AAX_EError : AAX_Result
{
    AAX_SUCCESS = 0,
    AAX_ERROR_INVALID_PARAMETER_ID = -20001,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
    AAX_ERROR_INVALID_CHUNK_ID = -20007,
    AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008,
    AAX_ERROR_UNIMPLEMENTED = -20009,
    AAX_ERROR_NOT_INITIALIZED = -20011,
    AAX_ERROR_INVALID_ARGUMENT = -20043,
};

// A four-character code as a 32-bit value, first character most significant:
// AAX_FourCC ("Manu") == 0x4D616E75.
constexpr AAX_CTypeID AAX_FourCC (const char (&code)[5]) noexcept
{
    return (AAX_CTypeID (uint8_t (code[0])) << 24) | (AAX_CTypeID (uint8_t (code[1])) << 16)
         | (AAX_CTypeID (uint8_t (code[2])) << 8) | AAX_CTypeID (uint8_t (code[3]));
}

// Identifier of the master bypass parameter, which the controls chunk never holds.
constexpr AAX_CParamID kAAX_ParameterIdentifier_Bypass = "MasterBypassID";

// Identifier of an optional parameter that follows the host's AudioSuite preview
// state; the base effect parameters update it on the preview notification.
constexpr AAX_CParamID kAAX_ParameterIdentifier_PreviewState = "PreviewState";

// Controls chunk: every parameter except those filtered on save.
constexpr AAX_CTypeID AAX_ControlsChunkID = AAX_FourCC ("elck");

// Notification: the host's AudioSuite preview starts (value 1) or stops. Data: int32.
constexpr AAX_CTypeID AAX_eNotificationEvent_ASPreviewState = AAX_FourCC ("ASPv");

// Factories an effect descriptor can carry (AAX_IEffectDescriptor::AddProcPtr).
enum AAX_EProcPtrID : AAX_CProcPtrID
{
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
    kAAX_ProcPtrID_Create_HostProcessor = 3,
};

// Description properties with a fixed meaning in this layer. The shell uses
// further AudioSuite property numbers as plain numbers.
enum : AAX_EProperty
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_AudioSuite = 14,
};

enum AAX_EParameterType : int32_t
{
    AAX_eParameterType_Discrete = 0,
    AAX_eParameterType_Continuous = 1,
};

// Where a parameter change comes from when it reaches UpdateParameterNormalizedValue.
enum AAX_EUpdateSource : int32_t
{
    AAX_eUpdateSource_Unspecified = 0,
    AAX_eUpdateSource_Parameter = 1,   // a write that went through the host (editor, automation)
    AAX_eUpdateSource_Chunk = 2,       // restored from the controls chunk
};

enum AAX_EViewContainer_Type : int32_t
{
    AAX_eViewContainer_Type_NULL = 0,
    AAX_eViewContainer_Type_NSView = 1,
    AAX_eViewContainer_Type_UIView = 2,
    AAX_eViewContainer_Type_HWND = 3,
};

// A view size or position: vertical first (height), then horizontal (width).
struct AAX_Point
{
    AAX_Point() = default;
    AAX_Point (float v, float h) : vert (v), horz (h) {}
    float vert = 0.0f;
    float horz = 0.0f;
};

// A saved-state chunk as handed over in memory: six 32-bit fields, a 32-byte
// name, then fSize bytes of data. The host allocates the header plus fSize bytes
// (AAX_ChunkAllocationSize); fData runs on past its declared length into that
// allocation.
struct AAX_SPlugInChunk
{
    int32_t fSize;             // number of data bytes
    int32_t fVersion;
    AAX_CTypeID fManufacturerID;
    AAX_CTypeID fProductID;
    AAX_CTypeID fPlugInID;
    AAX_CTypeID fChunkID;
    unsigned char fName[32];
    char fData[1];
};

constexpr uint32_t AAX_kChunkHeaderSize = offsetof (AAX_SPlugInChunk, fData);
static_assert (AAX_kChunkHeaderSize == 56, "chunk header layout: six 32-bit fields and a 32-byte name");

// Bytes to allocate for a chunk carrying dataSize data bytes.
constexpr uint64_t AAX_ChunkAllocationSize (uint32_t dataSize) noexcept
{
    return AAX_kChunkHeaderSize + (dataSize > 0 ? dataSize : 1u);
}
