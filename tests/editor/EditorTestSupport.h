#pragma once

// Shared by the editor window's test files: a temporary HOME so that
// preferences and device settings never touch the user's own, a message pump,
// and synthetic mouse events for headless clicks. JUCE's GUI side is set up
// once per program by GuiTestEnvironment.h.

#include "GuiTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace tvtest
{

// Points HOME at a fresh temporary folder for its lifetime.
class TempHome
{
public:
    TempHome()
        : folder (juce::File::createTempFile ("tvhome"))
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    const juce::File folder;

private:
    juce::String previous;
};

// Delivers every message already posted to the message thread.
inline void pumpMessages()
{
    for (int i = 0; i < 8; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// A left-button press at a point of the component, as the component sees it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false);
}

} // namespace tvtest
