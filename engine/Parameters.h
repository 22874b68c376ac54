#pragma once

// The values a user sets, each with its range, default and step in the unit the
// screen and the host show: the host parameters, the editor's sliders, the
// command-line options and the main job all read them from here.

#include <cstdint>
#include <string>
#include <string_view>

namespace tv
{

struct ValueRange
{
    float minimum;
    float maximum;
    float defaultValue;
    float step;

    // The value limited to the range; NaN stays NaN.
    constexpr float clamp (float v) const noexcept           { return v < minimum ? minimum : (maximum < v ? maximum : v); }
    constexpr bool contains (double v) const noexcept        { return v >= minimum && v <= maximum; }
    // Values from minimum to maximum in steps, both ends included.
    constexpr uint32_t numberOfSteps() const noexcept        { return (uint32_t) ((maximum - minimum) / step + 0.5f) + 1; }
    // The same range and step with another default.
    constexpr ValueRange withDefault (float d) const noexcept { return { minimum, maximum, d, step }; }
};

namespace parameters
{
// Percent as on screen; the session holds sensitivities and the teaching
// amount as fractions (percent / 100).
constexpr ValueRange percent           { 0.0f, 100.0f, 50.0f, 1.0f };
// ESS and BREATH sensitivity.
constexpr ValueRange essSensitivity    = percent;
constexpr ValueRange breathSensitivity = percent;
// EXTEND of every ESS or BREATH region at both ends, in milliseconds (the
// session's essPadMs and breathPadMs). Both share one range and so one host taper.
constexpr ValueRange extendMs          { -200.0f, 200.0f, 0.0f, 1.0f };
constexpr ValueRange essExtendMs       = extendMs.withDefault (5.0f);
constexpr ValueRange breathExtendMs    = extendMs.withDefault (0.0f);
// RENDER OUTPUT: the stem's label number (VOICE 0, ESS 1, BREATH 2).
constexpr ValueRange output            { 0.0f, 2.0f, 0.0f, 1.0f };
// AMOUNT of teaching.
constexpr ValueRange teachAmount       = percent;
// VOL, the editor's playback level in dB (not the render's).
constexpr ValueRange playbackLevelDb   { -36.0f, 10.0f, 0.0f, 0.5f };

// Fraction the session holds for a value in percent, and the range of those
// fractions for a range in percent.
constexpr float fractionOfPercent (float value) noexcept { return value / 100.0f; }
constexpr ValueRange fractionsOf (const ValueRange& r) noexcept
{
    return { fractionOfPercent (r.minimum), fractionOfPercent (r.maximum), fractionOfPercent (r.defaultValue), fractionOfPercent (r.step) };
}

// The detection options of the command-line programs (talvero-host split and
// talvero-cli), in the host's parameter order; every value in the unit above.
struct CommandLineOption
{
    const char* flag;
    const ValueRange& range;
    const char* unit;   // "percent" or "milliseconds", for messages
};

constexpr CommandLineOption essSensitivityOption    { "--ess-sens", essSensitivity, "percent" };
constexpr CommandLineOption breathSensitivityOption { "--breath-sens", breathSensitivity, "percent" };
constexpr CommandLineOption essExtendOption         { "--ess-extend", essExtendMs, "milliseconds" };
constexpr CommandLineOption breathExtendOption      { "--breath-extend", breathExtendMs, "milliseconds" };

// What the option takes, as help and messages say it: "percent from 0 to 100".
std::string describeValue (const CommandLineOption& option);

// Reads a finite decimal number that is the whole text (with a "." in every
// locale, an exponent allowed, one leading "+" allowed): true and sets value,
// or false and leaves value alone. Blanks, hex, decimal commas, "nan", "inf"
// and texts that only begin with a number are refused.
bool readWholeNumber (std::string_view text, double& value);

// Reads the option's value from the whole text: a finite decimal number (with a
// "." in every locale) inside the option's range. A sensitivity between 0 and 1
// (exclusive) is refused as a fraction written in the other unit. Returns an
// empty text and sets value, or returns the message and leaves value alone.
std::string readOptionValue (const CommandLineOption& option, const std::string& text, float& value);

// The message for an option given without its value.
std::string missingOptionValue (const CommandLineOption& option);

// The four options as usage texts list them, a line each with its range and
// default: "  --ess-sens P        ESS sensitivity, percent from 0 to 100 (default 50)".
std::string optionsHelp();
} // namespace parameters

} // namespace tv
