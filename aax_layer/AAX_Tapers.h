/*
 * A taper maps the normalised value to the real value and back; every NormalizedToReal first
 * clamps its input with clampNormalized, and parameters hold their own copies made with Clone. The
 * linear and state tapers compute in double, convert to T only at the end, and then constrain the
 * result to their bounds.
 */
#pragma once

// Taper delegates: the mapping between a parameter's normalised value (0..1, what
// the host stores and automates) and its real value.

#include "AAX.h"

#include <algorithm>
#include <cmath>
#include <memory>

template <typename T>
class AAX_ITaperDelegate
{
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T GetMinimumValue() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T ConstrainRealValue (T value) const = 0;
    virtual T NormalizedToReal (double normalizedValue) const = 0;
    virtual double RealToNormalized (T realValue) const = 0;
};

namespace AAX_TaperDetail
{
inline double clampNormalized (double n) noexcept
{
    // The NaN test comes first because std::clamp returns NaN unchanged, since every comparison
    // with it is false.
    return std::isnan (n) ? 0.0 : std::clamp (n, 0.0, 1.0);
}
} // namespace AAX_TaperDetail

// min + n * (max - min), computed in double. With RealPrecision above 0 the real
// value is rounded to multiples of 1 / RealPrecision; 0 means no rounding.
template <typename T, int32_t RealPrecision = 1000>
class AAX_CLinearTaperDelegate final : public AAX_ITaperDelegate<T>
{
public:
    AAX_CLinearTaperDelegate (T minValue, T maxValue) : minimum (minValue), maximum (maxValue) {}

    AAX_CLinearTaperDelegate* Clone() const override   { return new AAX_CLinearTaperDelegate (*this); }
    T GetMinimumValue() const override                  { return minimum; }
    T GetMaximumValue() const override                  { return maximum; }

    T ConstrainRealValue (T value) const override
    {
        // Ordering the bounds lets a reversed range such as 10..0 still clamp, as std::clamp needs
        // lo not above hi.
        const T lo = std::min (minimum, maximum), hi = std::max (minimum, maximum);
        return std::clamp (value, lo, hi);
    }

    T NormalizedToReal (double normalizedValue) const override
    {
        const double n = AAX_TaperDetail::clampNormalized (normalizedValue);
        // With minimum -60 and maximum 12, n 0.5 gives -60 + 0.5 * 72 = -24.
        double real = double (minimum) + n * (double (maximum) - double (minimum));
        if (RealPrecision > 0)
            real = std::round (real * RealPrecision) / RealPrecision;
        return ConstrainRealValue (T (real));
    }

    double RealToNormalized (T realValue) const override
    {
        const double range = double (maximum) - double (minimum);
        if (range == 0.0)
            return 0.0;
        // A reversed range still yields 0..1: minimum 10, maximum 0 and real 2.5 give (2.5 - 10) /
        // -10 = 0.75.
        return AAX_TaperDetail::clampNormalized ((double (ConstrainRealValue (realValue)) - double (minimum)) / range);
    }

private:
    T minimum, maximum;
};

// false at normalised values up to 0.5, true above.
template <typename T>
class AAX_CBinaryTaperDelegate final : public AAX_ITaperDelegate<T>
{
public:
    AAX_CBinaryTaperDelegate* Clone() const override   { return new AAX_CBinaryTaperDelegate (*this); }
    T GetMinimumValue() const override                  { return T (false); }
    T GetMaximumValue() const override                  { return T (true); }
    T ConstrainRealValue (T value) const override       { return T (bool (value)); }
    // Exactly 0.5 maps to false.
    T NormalizedToReal (double n) const override        { return T (AAX_TaperDetail::clampNormalized (n) > 0.5); }
    double RealToNormalized (T value) const override    { return bool (value) ? 1.0 : 0.0; }
};

// Whole-numbered states minState..maxState spread evenly over 0..1; a normalised
// value maps to the nearest state.
template <typename T>
class AAX_CStateTaperDelegate final : public AAX_ITaperDelegate<T>
{
public:
    AAX_CStateTaperDelegate (T minState, T maxState) : minimum (minState), maximum (maxState) {}

    AAX_CStateTaperDelegate* Clone() const override    { return new AAX_CStateTaperDelegate (*this); }
    T GetMinimumValue() const override                  { return minimum; }
    T GetMaximumValue() const override                  { return maximum; }
    // std::clamp needs minState not above maxState, so this taper assumes that order.
    T ConstrainRealValue (T value) const override       { return std::clamp (value, minimum, maximum); }

    T NormalizedToReal (double normalizedValue) const override
    {
        const double n = AAX_TaperDetail::clampNormalized (normalizedValue);
        // lround rounds halves away from zero: states 0..4 with n 0.6 give 2.4, which is state 2,
        // and n 0.625 gives 2.5, which is state 3.
        return ConstrainRealValue (T (std::lround (double (minimum) + n * (double (maximum) - double (minimum)))));
    }

    double RealToNormalized (T value) const override
    {
        // A single state maps every value to 0 rather than dividing by zero.
        if (maximum == minimum)
            return 0.0;
        return (double (ConstrainRealValue (value)) - double (minimum)) / (double (maximum) - double (minimum));
    }

private:
    T minimum, maximum;
};
