// The split helper's output lines, as the split runner and the origin query
// read them, over seeded mutations of the lines the helper prints.

#include "SplitLinesCheck.h"
#include "support/AllowedJuceAssertions.h"
#include "support/ByteMutator.h"

#include <gtest/gtest.h>

#include <functional>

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

// Runs work on a thread with the stack the readers get on macOS, where a
// secondary thread has 512 KiB: the split worker and the origin query read
// the helper's lines on such threads.
void onSmallStack (std::function<void()> work)
{
    struct Runner final : juce::Thread
    {
        explicit Runner (std::function<void()> w) : juce::Thread ("small stack", 512 * 1024), work (std::move (w)) {}
        void run() override { work(); }
        std::function<void()> work;
    } runner (std::move (work));

    ASSERT_TRUE (runner.startThread());
    runner.waitForThreadToExit (-1);
}
} // namespace

TEST (SplitLinesMutation, ProgressAndOriginLinesGiveSoundOutcomes)
{
    // JUCE's JSON parser asserts on an empty key and on a minus sign without
    // digits, and goes on soundly.
    const tvtest::AllowedJuceAssertions allowed { "juce_Identifier.cpp", "juce_JSON.cpp" };
    std::string fault;
    int rounds = 0;
    onSmallStack ([&]
    {
        tvtest::ByteMutator mutator (20261217u, jsonWords);
        for (; rounds < 3000 && fault.empty(); ++rounds)
        {
            const auto progress = mutator.mutate (splitLineSeeds[mutator.below (splitLineSeeds.size())]);
            if (const auto f = tvtest::checkProgressLine (progress); ! f.empty())
                fault = f + " in progress line: " + progress;
            const auto origin = mutator.mutate (originLineSeeds[mutator.below (originLineSeeds.size())]);
            if (const auto f = tvtest::checkOriginLine (origin); ! f.empty() && fault.empty())
                fault = f + " in origin line: " + origin;
        }
    });
    EXPECT_EQ (fault, "");
    EXPECT_EQ (rounds, 3000);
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
        // Integers beyond the range, which JUCE's parser would wrap (the first to 1).
        { R"({"in":18446744073709551617,"out":5})", false, 12, 34 },
        { R"({"in":5,"out":-9223372036854775809})", false, 12, 34 },
        { R"({"in":"99999999999999999999","out":5})", false, 12, 34 },
        { R"({"in":9223372036854775807,"out":-9223372036854775807})", true, INT64_MAX, -INT64_MAX },
        { R"({"in":480000,"out":5.00000000000000000000001,"track":"99999999999999999999"})", true, 480000, 5 },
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

// The split worker and the origin query run on threads with the platform's
// default stack, 512 KiB for a secondary thread on macOS. JUCE's JSON parser
// recurses once per bracket, so a line of the 4 KiB a line keeps, all
// brackets, must not reach it: such a line is shown as text and is no answer.
TEST (SplitLinesMutation, DeeplyNestedLinesAreReadOnASmallStack)
{
    tv::SplitRunner::ProgressLine progress;
    bool done = true, isAnswer = true;
    onSmallStack ([&]
    {
        progress = tv::SplitRunner::readProgressLine (std::string (4096, '['), false);
        done = tv::SplitRunner::readProgressLine ("{\"done\":1,\"x\":" + std::string (4000, '[') + "}", false).done;
        tv::SplitRunner::OriginAnswer answer;
        isAnswer = tv::SplitRunner::readOriginLine ("{\"in\":" + std::string (4090, '{'), answer);
    });
    EXPECT_EQ (progress.text, juce::String (std::string (4096, '[')));
    EXPECT_FALSE (progress.failure);
    EXPECT_FALSE (done);
    EXPECT_FALSE (isAnswer);

    // Ordinary nesting still reads, and brackets inside strings do not count.
    EXPECT_TRUE (tv::SplitRunner::readProgressLine (R"({"done":{"a":[[1]]},"regions":3})", false).done);
    EXPECT_TRUE (tv::SplitRunner::readProgressLine ("{\"error\":\"" + std::string (100, '[') + "\"}", false).failure);
}
