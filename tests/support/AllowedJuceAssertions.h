#pragma once

// Within a scope, lets through the JUCE assertions of the named JUCE source
// files, and fails the test on every other one, as the shared test main does.
// For JUCE's parsers fed with damaged text: they assert, as a debugging aid,
// on input they then handle soundly (an empty JSON key, an XML tag name in
// another case), which is not a fault of the reader under test.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

namespace tvtest
{

class AllowedJuceAssertions final : public juce::Logger
{
public:
    AllowedJuceAssertions (std::initializer_list<const char*> sourceFiles)
        : files (sourceFiles.begin(), sourceFiles.end()), previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }

    ~AllowedJuceAssertions() override { juce::Logger::setCurrentLogger (previous); }

protected:
    void logMessage (const juce::String& message) override
    {
        const juce::String prefix ("JUCE Assertion failure in ");
        if (! message.startsWith (prefix))
        {
            std::cerr << message << std::endl;
            return;
        }
        for (const auto& f : files)
            if (message.startsWith (prefix + f.c_str() + ":"))
                return;
        ADD_FAILURE() << message;
    }

private:
    std::vector<std::string> files;
    juce::Logger* previous;
};

} // namespace tvtest
