/*
 * A thin wrapper over std::string behind the host-facing interface; a null pointer given to the
 * constructor or to Set becomes an empty string, so Get returns a valid C string.
 */
#pragma once

// Strings handed across the host interface: AAX_IString is what a call fills in,
// AAX_CString the layer's own implementation of it.

#include <cstdint>
#include <string>

class AAX_IString
{
public:
    virtual ~AAX_IString() = default;
    virtual uint32_t Length() const = 0;
    virtual const char* Get() const = 0;
    virtual void Set (const char* text) = 0;
};

class AAX_CString final : public AAX_IString
{
public:
    AAX_CString() = default;
    AAX_CString (const char* text) : value (text != nullptr ? text : "") {}
    AAX_CString (std::string text) : value (std::move (text)) {}

    // Counts the bytes of the stored string, not characters, cast down to 32 bits.
    uint32_t Length() const override        { return (uint32_t) value.size(); }
    const char* Get() const override        { return value.c_str(); }
    void Set (const char* text) override    { value = text != nullptr ? text : ""; }

    const std::string& StdString() const noexcept   { return value; }
    bool operator== (const AAX_CString& other) const noexcept   { return value == other.value; }
    bool operator!= (const AAX_CString& other) const noexcept   { return value != other.value; }

private:
    std::string value;
};
