/*
 * Each delegate turns a real value of type T into text and back; parameters and the unit decorator
 * hold their own copies made with Clone, so a delegate is not shared between them. Reading trims
 * spaces and tabs from the typed text and then needs the whole remainder to match: a state or
 * binary name exactly, or one finite number for the number display. A null output pointer on
 * reading still answers whether the text is readable.
 */
#pragma once

// Display delegates: how a parameter's real value is shown to the user and read
// back from typed text.

#include "AAX_CString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

template <typename T>
class AAX_IDisplayDelegate
{
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    // Text of a value; false when the value has no text.
    virtual bool ValueToString (T value, AAX_CString* text) const = 0;
    // Value of a text; false (and nothing written) when the text cannot be read.
    virtual bool StringToValue (const AAX_CString& text, T* value) const = 0;
};

namespace AAX_DisplayDetail
{
inline std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    // find_last_not_of cannot be npos here, since a non-blank character was found; " 3.5\t" gives
    // "3.5".
    return s.substr (first, s.find_last_not_of (" \t") - first + 1);
}

// Reads a text that is one finite decimal number as a whole (blanks around it allowed) into a double.
inline bool parseNumber (const std::string& text, double& out)
{
    const std::string s = trimmed (text);
    if (s.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    // The end check rejects trailing text, so "3.5dB" fails, and isfinite rejects the inf and nan
    // spellings that strtod accepts.
    if (end != s.c_str() + s.size() || ! std::isfinite (v))
        return false;
    out = v;
    return true;
}
} // namespace AAX_DisplayDetail

// Two fixed texts for false and true.
template <typename T>
class AAX_CBinaryDisplayDelegate final : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CBinaryDisplayDelegate (const char* falseText, const char* trueText) : texts { falseText, trueText } {}

    AAX_CBinaryDisplayDelegate* Clone() const override   { return new AAX_CBinaryDisplayDelegate (*this); }

    // Any non-zero value shows the true text.
    bool ValueToString (T value, AAX_CString* text) const override
    {
        if (text == nullptr)
            return false;
        *text = texts[bool (value) ? 1 : 0];
        return true;
    }

    bool StringToValue (const AAX_CString& text, T* value) const override
    {
        const std::string s = AAX_DisplayDetail::trimmed (text.StdString());
        // Only the typed text is trimmed; the comparison with the stored texts is exact and
        // case-sensitive.
        for (int i = 0; i < 2; ++i)
            if (s == texts[i].StdString())
            {
                if (value != nullptr)
                    *value = T (i == 1);
                return true;
            }
        return false;
    }

private:
    AAX_CString texts[2];
};

// A number with Precision decimals followed by SpaceAfter spaces.
template <typename T, uint32_t Precision = 2, uint32_t SpaceAfter = 0>
class AAX_CNumberDisplayDelegate final : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CNumberDisplayDelegate* Clone() const override   { return new AAX_CNumberDisplayDelegate (*this); }

    bool ValueToString (T value, AAX_CString* text) const override
    {
        if (text == nullptr)
            return false;
        char buffer[64];
        // %.*f rounds to Precision decimals; with Precision 2 and SpaceAfter 1, 3.14159 becomes
        // "3.14 ", the trailing space separating it from a unit that a decorator appends.
        std::snprintf (buffer, sizeof (buffer), "%.*f", (int) Precision, (double) value);
        *text = std::string (buffer) + std::string (SpaceAfter, ' ');
        return true;
    }

    bool StringToValue (const AAX_CString& text, T* value) const override
    {
        double v = 0.0;
        if (! AAX_DisplayDetail::parseNumber (text.StdString(), v))
            return false;
        if (value != nullptr)
            *value = T (v);
        return true;
    }
};

// Another display's text followed by a unit; reading accepts the text with or
// without the unit.
template <typename T>
class AAX_CUnitDisplayDelegateDecorator final : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CUnitDisplayDelegateDecorator (const AAX_IDisplayDelegate<T>& inner, const AAX_CString& unitText)
        : wrapped (inner.Clone()), unit (unitText) {}

    // Clones the inner display because the unique_ptr member cannot be copied; Clone relies on
    // this for a deep copy.
    AAX_CUnitDisplayDelegateDecorator (const AAX_CUnitDisplayDelegateDecorator& other)
        : wrapped (other.wrapped->Clone()), unit (other.unit) {}

    AAX_CUnitDisplayDelegateDecorator* Clone() const override   { return new AAX_CUnitDisplayDelegateDecorator (*this); }

    bool ValueToString (T value, AAX_CString* text) const override
    {
        if (text == nullptr || ! wrapped->ValueToString (value, text))
            return false;
        *text = text->StdString() + unit.StdString();
        return true;
    }

    bool StringToValue (const AAX_CString& text, T* value) const override
    {
        std::string s = AAX_DisplayDetail::trimmed (text.StdString());
        const std::string u = AAX_DisplayDetail::trimmed (unit.StdString());
        // One trimmed unit suffix is removed if present, so with unit " dB" both "3.14 dB" and
        // "3.14" reach the inner display, whose own reading trims the leftover space.
        if (! u.empty() && s.size() >= u.size() && s.compare (s.size() - u.size(), u.size(), u) == 0)
            s.erase (s.size() - u.size());
        return wrapped->StringToValue (AAX_CString (s), value);
    }

private:
    std::unique_ptr<AAX_IDisplayDelegate<T>> wrapped;
    AAX_CString unit;
};

// One name per whole-numbered state, from minState on.
template <typename T>
class AAX_CStateDisplayDelegate final : public AAX_IDisplayDelegate<T>
{
public:
    // Copies the first numStates names; an entry that is null becomes an empty name.
    AAX_CStateDisplayDelegate (int32_t numStates, const char* const stateNames[], T minState = 0)
        : minimum (minState)
    {
        for (int32_t i = 0; i < numStates; ++i)
            names.emplace_back (stateNames[i]);
    }

    AAX_CStateDisplayDelegate* Clone() const override   { return new AAX_CStateDisplayDelegate (*this); }

    bool ValueToString (T value, AAX_CString* text) const override
    {
        // Computed in long long so that a value below minimum gives a negative index instead of
        // wrapping; a float value is truncated, so with minimum 0 a value of 1.9 shows names[1].
        const long long index = (long long) value - (long long) minimum;
        if (text == nullptr || index < 0 || index >= (long long) names.size())
            return false;
        *text = names[(size_t) index];
        return true;
    }

    bool StringToValue (const AAX_CString& text, T* value) const override
    {
        const std::string s = AAX_DisplayDetail::trimmed (text.StdString());
        for (size_t i = 0; i < names.size(); ++i)
            if (s == names[i].StdString())
            {
                // The first matching name wins; with minimum 1, a match at names[2] gives 3.
                if (value != nullptr)
                    *value = T (minimum + T (i));
                return true;
            }
        return false;
    }

private:
    T minimum;
    std::vector<AAX_CString> names;
};
