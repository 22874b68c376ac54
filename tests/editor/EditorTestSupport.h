#pragma once

// Shared by the editor's test files: a temporary HOME (and temporary folder)
// so that preferences, device settings and split requests never touch the
// user's own, message pumps, and synthetic mouse events for headless clicks.
// JUCE's GUI side is set up once per program by GuiTestEnvironment.h.

#include "GuiTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <functional>
#include <memory>

namespace tvtest
{

// Points HOME and TMPDIR at a fresh temporary folder for its lifetime.
class TempHome
{
public:
    TempHome()
        : folder (juce::File::createTempFile ("tvhome"))
    {
        folder.createDirectory();
        previousHome = swapEnv ("HOME", folder);
        previousTmp = swapEnv ("TMPDIR", folder);
    }

    ~TempHome()
    {
        restoreEnv ("HOME", previousHome);
        restoreEnv ("TMPDIR", previousTmp);
        folder.deleteRecursively();
    }

    const juce::File folder;

private:
    static juce::String swapEnv (const char* name, const juce::File& to)
    {
        const char* old = std::getenv (name);
        const juce::String previous = old != nullptr ? juce::String (old) : juce::String();
        ::setenv (name, to.getFullPathName().toRawUTF8(), 1);
        return previous;
    }

    static void restoreEnv (const char* name, const juce::String& previous)
    {
        if (previous.isNotEmpty())
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    juce::String previousHome, previousTmp;
};

// Delivers every message already posted to the message thread.
inline void pumpMessages()
{
    for (int i = 0; i < 8; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// Runs the message loop until done() holds or a generous limit (a guard
// against hanging, not a timing check) has passed. Returns done().
inline bool pumpUntil (const std::function<bool()>& done, int limitMs = 60000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + limitMs;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return done();
}

// Runs the message loop for a while, delivering whatever arrives meanwhile.
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Sets an environment variable for its lifetime.
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const juce::String& value) : key (name)
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnv() { ::unsetenv (key); }

private:
    const char* key;
};

// A left-button press at a point of the component, as the component sees it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false);
}

} // namespace tvtest
