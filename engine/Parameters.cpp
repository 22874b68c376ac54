#include "engine/Parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace tv::parameters
{

namespace
{
std::string number (float v)
{
    char text[32];
    const auto [end, ec] = std::to_chars (text, text + sizeof (text), v);
    return ec == std::errc() ? std::string (text, end) : std::string();
}
} // namespace

std::string describeValue (const CommandLineOption& option)
{
    return std::string (option.unit) + " from " + number (option.range.minimum) + " to " + number (option.range.maximum);
}

std::string optionsHelp()
{
    struct Line { const CommandLineOption& option; const char* placeholder; const char* what; };
    const Line lines[] = {
        { essSensitivityOption, "P", "ESS sensitivity" },
        { breathSensitivityOption, "P", "BREATH sensitivity" },
        { essExtendOption, "MS", "ESS extend" },
        { breathExtendOption, "MS", "BREATH extend" },
    };
    std::string text;
    for (const auto& l : lines)
    {
        auto flag = std::string ("  ") + l.option.flag + " " + l.placeholder;
        flag.resize (std::max<size_t> (flag.size() + 1, 22), ' ');
        text += flag + l.what + ", " + describeValue (l.option) + " (default " + number (l.option.range.defaultValue) + ")\n";
    }
    return text;
}

std::string missingOptionValue (const CommandLineOption& option)
{
    return std::string (option.flag) + " needs a value: " + describeValue (option);
}

bool readWholeNumber (std::string_view text, double& value)
{
    // from_chars reads no blanks, hex or locale decimal commas, and stops at the
    // first character that is not part of the number: a value is taken only
    // when the number is the whole text. One leading "+" is allowed, as in "+20"
    // for an extend that grows the regions.
    double v = 0.0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        ++begin;
    const auto [stop, ec] = std::from_chars (begin, end, v);
    if (text.empty() || ec != std::errc() || stop != end || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

std::string readOptionValue (const CommandLineOption& option, const std::string& text, float& value)
{
    double v = 0.0;
    if (! readWholeNumber (text, v))
        return std::string (option.flag) + " takes a number, " + describeValue (option) + ", not \"" + text + "\"";
    if (! option.range.contains (v))
        return std::string (option.flag) + " takes " + describeValue (option) + ", not " + text;
    // A sensitivity copied from a tool that took fractions would otherwise run
    // at below 1 %, a setting no slider step reaches.
    if (std::string_view (option.unit) == "percent" && v > 0.0 && v < 1.0)
    {
        const auto asPercent = number ((float) (v * 100.0));
        return std::string (option.flag) + " takes " + describeValue (option) + " as on screen; " + text
             + " looks like a fraction: for " + asPercent + " % write " + asPercent;
    }
    value = (float) v;
    return {};
}

} // namespace tv::parameters
