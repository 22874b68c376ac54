// The parameter table and the reading of command-line values against it.

#include "engine/Parameters.h"
#include "engine/Types.h"

#include <gtest/gtest.h>

namespace P = tv::parameters;

// A default-constructed DetectionSettings must carry the parameter table's defaults, and each
// parameter's step count must match what the host expects. Changing a range or a step in the table
// breaks these counts.
TEST (Parameters, DefaultsOfTheSettingsComeFromTheTable)
{
    // A default-constructed object, so each value checked below comes from its member
    // initialisers.
    const tv::DetectionSettings s;
    EXPECT_EQ (s.essSensitivity, 0.5f);
    EXPECT_EQ (s.breathSensitivity, 0.5f);
    EXPECT_EQ (s.essPadMs, 5.0f);
    EXPECT_EQ (s.breathPadMs, 0.0f);
    EXPECT_EQ (s.teachStrength, 0.5f);

    // The host's step counts: 101 percents, 401 milliseconds, 3 stems.
    EXPECT_EQ (P::essSensitivity.numberOfSteps(), 101u);
    EXPECT_EQ (P::breathExtendMs.numberOfSteps(), 401u);
    EXPECT_EQ (P::output.numberOfSteps(), 3u);
    // The playback level's count is checked like the others; the comment above does not cover it.
    EXPECT_EQ (P::playbackLevelDb.numberOfSteps(), 93u);
}

// clamp pins values to the range, so -500 becomes -200 and 500 becomes 200, but a NaN must come
// back as NaN. readOptionValue, not clamp, has to refuse it.
TEST (Parameters, ClampKeepsNaNForTheCallerToRefuse)
{
    EXPECT_EQ (P::essExtendMs.clamp (-500.0f), -200.0f);
    EXPECT_EQ (P::essExtendMs.clamp (500.0f), 200.0f);
    // fractionsOf gives the percent parameter as a fraction, so its upper end is 1 and 1.5 clamps
    // to 1.0.
    EXPECT_EQ (P::fractionsOf (P::essSensitivity).clamp (1.5f), 1.0f);
    EXPECT_TRUE (std::isnan (P::essExtendMs.clamp (std::nanf (""))));
}

TEST (Parameters, CommandLineValuesAreReadWholeOrRefused)
{
    // One row per input: the option, the text as typed, a fragment the error must contain (null
    // when accepted) and the value expected on acceptance.
    struct Case
    {
        // Held by reference: the options are objects in P that outlive the table.
        const P::CommandLineOption& option;
        const char* text;
        const char* error;   // part of the message; null: accepted
        float value;
    };
    const Case cases[] = {
        { P::essSensitivityOption, "75", nullptr, 75.0f },
        { P::essSensitivityOption, "0", nullptr, 0.0f },
        { P::essSensitivityOption, "1", nullptr, 1.0f },
        { P::essSensitivityOption, "100", nullptr, 100.0f },
        { P::essSensitivityOption, "5e1", nullptr, 50.0f },
        { P::breathExtendOption, "-12.5", nullptr, -12.5f },
        { P::breathExtendOption, "+20", nullptr, 20.0f },
        { P::essExtendOption, "-200", nullptr, -200.0f },
        // Junk that a prefix-reading parser turns into a number.
        { P::essSensitivityOption, "e5", "takes a number, percent from 0 to 100, not \"e5\"", 0 },
        { P::essSensitivityOption, ".", "takes a number", 0 },
        { P::essSensitivityOption, "-", "takes a number", 0 },
        { P::essSensitivityOption, "5-3", "takes a number", 0 },
        { P::essSensitivityOption, "1..5", "takes a number", 0 },
        { P::essSensitivityOption, "", "takes a number", 0 },
        { P::essSensitivityOption, " 5", "takes a number", 0 },
        { P::essSensitivityOption, "5 ", "takes a number", 0 },
        { P::essSensitivityOption, "0,5", "takes a number", 0 },
        { P::essSensitivityOption, "0x10", "takes a number", 0 },
        { P::essSensitivityOption, "nan", "takes a number", 0 },
        { P::essSensitivityOption, "inf", "takes a number", 0 },
        { P::breathExtendOption, "+-5", "takes a number", 0 },
        { P::breathExtendOption, "++5", "takes a number", 0 },
        // Out of range.
        { P::breathSensitivityOption, "101", "--breath-sens takes percent from 0 to 100, not 101", 0 },
        { P::essExtendOption, "-201", "--ess-extend takes milliseconds from -200 to 200, not -201", 0 },
        { P::essExtendOption, "1e300", "not 1e300", 0 },
        // A fraction where percent is meant.
        { P::essSensitivityOption, "0.8", "0.8 looks like a fraction: for 80 % write 80", 0 },
        { P::breathSensitivityOption, ".25", "for 25 % write 25", 0 },
        // Below 1 ms is a plain extend.
        { P::essExtendOption, "0.5", nullptr, 0.5f },
    };

    for (const auto& c : cases)
    {
        // A value of -1 that no accepted case produces, so a refused input can be shown to leave
        // the output untouched.
        float value = -1.0f;
        const auto error = P::readOptionValue (c.option, c.text, value);
        if (c.error == nullptr)
        {
            // An accepted value comes back with an empty error string.
            EXPECT_EQ (error, "") << c.option.flag << " " << c.text;
            EXPECT_EQ (value, c.value) << c.option.flag << " " << c.text;
        }
        else
        {
            // Only a fragment is matched, so a row can pin the whole wording or just its key part.
            EXPECT_NE (error.find (c.error), std::string::npos) << c.option.flag << " \"" << c.text << "\": " << error;
            // rfind with position 0 matches only at the start, so every refusal must begin with
            // the option's flag.
            EXPECT_EQ (error.rfind (c.option.flag, 0), 0u) << error;
            EXPECT_EQ (value, -1.0f) << c.text;
        }
    }
    // The message for a flag given without a value names the unit and the range.
    EXPECT_EQ (P::missingOptionValue (P::essExtendOption), "--ess-extend needs a value: milliseconds from -200 to 200");
}
