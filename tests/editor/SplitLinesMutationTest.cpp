// The split helper's output lines, as the split runner and the origin query
// read them, over seeded mutations of the lines the helper prints.

#include "SplitLinesCheck.h"
#include "support/AllowedJuceAssertions.h"
#include "support/ByteMutator.h"

#include <gtest/gtest.h>

namespace
{
const std::vector<std::string> splitLineSeeds {
    R"({"error":"Pro Tools is not running","hint":"Start Pro Tools."})",
    R"({"done":true,"regions":12})",
    R"({"step":3,"total":7})",
    R"({"session":"Song","regions":4})",
    R"({"sourceTrack":"Lead Vox"})",
    R"({"error":"a","done":true})",
    "Looking for Pro Tools...",
    "[1,2,3]",
    R"({"done":false})",
};

const std::vector<std::string> originLineSeeds {
    R"({"in":480000,"out":528000,"session":"Song","track":"Vox"})",
    "  {\"in\":100,\"out\":200,\"session\":\"First\",\"track\":\"A\"}  \r",
    R"({"in":1000,"session":"Song","track":"Vox"})",
    R"({"session":"Other","track":"B"})",
    "{\"in\":5,\"out\":10,\"session\":\"Song\",\"track\":\"V\xc3\xb6x\"}",
};

// Words of JSON and of the helper's messages: keys, hostile numbers, escapes
// that name no character, broken UTF-8, deep nesting.
const std::vector<std::string> jsonWords {
    "{", "}", "[", "]", "\"", ":", ",", "\\", "\"error\":", "\"hint\":", "\"done\":", "\"regions\":", "\"step\":",
    "\"total\":", "\"session\":", "\"sourceTrack\":", "\"in\":", "\"out\":", "\"track\":", "1e400", "-1e400", "1e19",
    "-9223372036854775808", "9223372036854775807", "99999999999999999999999", "2147483648", "-1", "0.5", "NaN",
    "true", "null", "\"\\u0000\"", "\"\\ud800\"", "\"\\udfff x\"", "\"\\u00\"", "\xc3", "\xff\xfe", "\xed\xa0\x80",
    std::string (300, '['), std::string (200, '{') + "\"a\":", "\"" + std::string (5000, 'x') + "\"",
};

} // namespace

TEST (SplitLinesMutation, ProgressAndOriginLinesGiveSoundOutcomes)
{
    // JUCE's JSON parser asserts on an empty key and on a minus sign without
    // digits, and goes on soundly.
    const tvtest::AllowedJuceAssertions allowed { "juce_Identifier.cpp", "juce_JSON.cpp" };
    tvtest::ByteMutator mutator (20261217u, jsonWords);
    for (int round = 0; round < 3000; ++round)
    {
        const auto progress = mutator.mutate (splitLineSeeds[mutator.below (splitLineSeeds.size())]);
        ASSERT_EQ (tvtest::checkProgressLine (progress), "") << "round " << round << ": " << progress;
        const auto origin = mutator.mutate (originLineSeeds[mutator.below (originLineSeeds.size())]);
        ASSERT_EQ (tvtest::checkOriginLine (origin), "") << "round " << round << ": " << origin;
    }
}

// Positions that no 64-bit integer holds (1e400 reads as infinity) make a line
// no answer; positions written as fractions or exponents that fit still count.
TEST (SplitLinesMutation, OriginPositionsBeyondSixtyFourBitsAreNoAnswer)
{
    struct Case { const char* line; bool isAnswer; long long in, out; };
    const Case cases[] = {
        { R"({"in":1e400,"out":5})", false, 12, 34 },
        { R"({"in":5,"out":-1e400})", false, 12, 34 },
        { R"({"in":1e19,"out":2e19})", false, 12, 34 },
        { R"({"in":4.8e5,"out":528000.0})", true, 480000, 528000 },
        { R"({"in":-1,"out":-1})", true, -1, -1 },
        { R"({"in":"480000","out":null})", true, 480000, 0 },
    };
    for (const auto& c : cases)
    {
        tv::SplitRunner::OriginAnswer answer { 12, 34, "Before", "Track" };
        EXPECT_EQ (tv::SplitRunner::readOriginLine (c.line, answer), c.isAnswer) << c.line;
        EXPECT_EQ (answer.in, c.in) << c.line;
        EXPECT_EQ (answer.out, c.out) << c.line;
    }
}
