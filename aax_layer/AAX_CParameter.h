#pragma once

// Parameters: AAX_IParameter is what the parameter manager holds, AAX_CParameter<T>
// the layer's parameter of value type bool, float or int32, built from a taper
// and a display. A parameter stores its normalised value; the real value is the
// taper's image of it.

#include "AAX_Displays.h"
#include "AAX_HostInterfaces.h"
#include "AAX_Tapers.h"

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

class AAX_IParameter
{
public:
    virtual ~AAX_IParameter() = default;

    virtual AAX_CParamID Identifier() const = 0;
    virtual const AAX_CString& Name() const = 0;
    virtual bool Automatable() const = 0;

    // Parameters registered with the host's automation send their writes there.
    virtual void SetAutomationDelegate (AAX_IAutomationDelegate* delegate) = 0;

    virtual double GetNormalizedValue() const = 0;
    // A write request: through the host's automation when there is one (the host
    // answers with an update later), otherwise stored at once.
    virtual void SetNormalizedValue (double normalizedValue) = 0;
    // The host's answer: stores the value (clamped to 0..1).
    virtual void UpdateNormalizedValue (double normalizedValue) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;

    virtual void SetNumberOfSteps (uint32_t steps) = 0;
    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual void SetType (AAX_EParameterType type) = 0;
    virtual AAX_EParameterType GetType() const = 0;

    // Text of the current value through the display; false when it has none.
    virtual bool GetValueString (AAX_CString* text) const = 0;
    // Normalised value of a typed text; false when the display cannot read it.
    virtual bool GetNormalizedValueFromString (const AAX_CString& text, double* normalizedValue) const = 0;

    // The current real value, when the parameter's value type is the one asked
    // for; true exactly when the value was written.
    virtual bool GetValueAsBool (bool* value) const = 0;
    virtual bool GetValueAsInt32 (int32_t* value) const = 0;
    virtual bool GetValueAsFloat (float* value) const = 0;
    virtual bool GetValueAsDouble (double* value) const = 0;
};

template <typename T>
class AAX_CParameter final : public AAX_IParameter
{
    static_assert (std::is_same<T, bool>::value || std::is_same<T, int32_t>::value || std::is_same<T, float>::value
                       || std::is_same<T, double>::value,
                   "parameters hold bool, int32, float or double");

public:
    // The taper and display are copied; the parameter starts at its default.
    AAX_CParameter (AAX_CParamID identifier, const AAX_CString& name, T defaultValue,
                    const AAX_ITaperDelegate<T>& taperDelegate, const AAX_IDisplayDelegate<T>& displayDelegate,
                    bool automatable = false)
        : id (identifier != nullptr ? identifier : ""),
          displayName (name),
          taper (taperDelegate.Clone()),
          display (displayDelegate.Clone()),
          isAutomatable (automatable),
          defaultNormalized (taper->RealToNormalized (defaultValue)),
          normalized (defaultNormalized)
    {
    }

    AAX_CParamID Identifier() const override        { return id.c_str(); }
    const AAX_CString& Name() const override        { return displayName; }
    bool Automatable() const override               { return isAutomatable; }

    void SetAutomationDelegate (AAX_IAutomationDelegate* delegate) override   { automation.store (delegate); }

    double GetNormalizedValue() const override      { return normalized.load(); }

    void SetNormalizedValue (double normalizedValue) override
    {
        if (auto* delegate = automation.load())
            delegate->PostSetValueRequest (Identifier(), AAX_TaperDetail::clampNormalized (normalizedValue));
        else
            UpdateNormalizedValue (normalizedValue);
    }

    void UpdateNormalizedValue (double normalizedValue) override
    {
        normalized.store (AAX_TaperDetail::clampNormalized (normalizedValue));
    }

    double GetNormalizedDefaultValue() const override   { return defaultNormalized; }

    void SetNumberOfSteps (uint32_t steps) override     { numSteps = steps; }
    uint32_t GetNumberOfSteps() const override          { return numSteps; }
    void SetType (AAX_EParameterType type) override     { parameterType = type; }
    AAX_EParameterType GetType() const override         { return parameterType; }

    T GetValue() const      { return taper->NormalizedToReal (normalized.load()); }

    bool GetValueString (AAX_CString* text) const override
    {
        return text != nullptr && display->ValueToString (GetValue(), text);
    }

    bool GetNormalizedValueFromString (const AAX_CString& text, double* normalizedValue) const override
    {
        T value {};
        if (normalizedValue == nullptr || ! display->StringToValue (text, &value))
            return false;
        *normalizedValue = taper->RealToNormalized (taper->ConstrainRealValue (value));
        return true;
    }

    bool GetValueAsBool (bool* value) const override        { return read (value); }
    bool GetValueAsInt32 (int32_t* value) const override    { return read (value); }
    bool GetValueAsFloat (float* value) const override      { return read (value); }
    bool GetValueAsDouble (double* value) const override    { return read (value); }

private:
    template <typename U>
    bool read (U* value) const
    {
        if constexpr (std::is_same<T, U>::value)
        {
            if (value == nullptr)
                return false;
            *value = GetValue();
            return true;
        }
        else
        {
            return false;
        }
    }

    const std::string id;
    const AAX_CString displayName;
    const std::unique_ptr<AAX_ITaperDelegate<T>> taper;
    const std::unique_ptr<AAX_IDisplayDelegate<T>> display;
    const bool isAutomatable;
    const double defaultNormalized;
    std::atomic<double> normalized;
    std::atomic<AAX_IAutomationDelegate*> automation { nullptr };
    uint32_t numSteps = std::is_same<T, bool>::value ? 2u : 128u;
    AAX_EParameterType parameterType = AAX_eParameterType_Continuous;
};
