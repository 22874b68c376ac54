#pragma once

// Checks of the split helper's output as the editor reads it, shared by the
// seeded mutation test and the libFuzzer target. A progress line gives a
// status text that is valid text and fits what is shown, and never both a
// failure and done; an origin line is an answer or leaves the last answer
// untouched, and an answer's texts are valid and cut to what is shown.

#include "editor/SplitRunner.h"

#include <string>

namespace tvtest
{

inline bool validText (const juce::String& s)
{
    return juce::CharPointer_UTF8::isValidString (s.toRawUTF8(), std::numeric_limits<int>::max());
}

// Empty text when the progress reader behaved; otherwise what went wrong.
inline std::string checkProgressLine (const std::string& bytes)
{
    for (bool dryRun : { false, true })
    {
        const auto said = tv::SplitRunner::readProgressLine (bytes, dryRun);
        if (! validText (said.text))
            return "status text is not valid UTF-8";
        if (said.done && said.failure)
            return "a line both done and failed";
        if ((said.done || said.failure) && said.text.isEmpty())
            return "a result without a status text";
        if (tv::SplitRunner::shownText (said.text).length() > tv::SplitRunner::maxShownLength)
            return "shown text longer than the limit";
    }
    return {};
}

// Empty text when the origin reader behaved; otherwise what went wrong.
inline std::string checkOriginLine (const std::string& bytes)
{
    const tv::SplitRunner::OriginAnswer before { 12, 34, "Before", "Track" };
    auto answer = before;
    const bool isAnswer = tv::SplitRunner::readOriginLine (bytes, answer);

    if (! isAnswer)
    {
        if (answer.in != before.in || answer.out != before.out || answer.session != before.session || answer.track != before.track)
            return "a line that is no answer changed the answer";
        return {};
    }
    for (const auto* text : { &answer.session, &answer.track })
    {
        if (! validText (*text))
            return "answer text is not valid UTF-8";
        if (text->length() > tv::SplitRunner::maxShownLength)
            return "answer text longer than the limit";
    }
    return {};
}

} // namespace tvtest
