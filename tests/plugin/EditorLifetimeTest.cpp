// Lifetimes with the editor open: the host may destroy an instance's three
// components in any order, uninitialising them first or not, while the editor
// sits in its window, holds the session and has a change message pending.
// Built with AddressSanitizer (the editor's code included), so a use of
// anything already destroyed fails the test.

#include "WindowTestSupport.h"

#include <algorithm>
#include <array>

using namespace tv::plugintest;
using tvtest::pumpMessages;

TEST (EditorLifetime, EveryDestructionOrderWithTheEditorOpenIsSafe)
{
    tvtest::TempHome home;
    tv::testhost::X11Connection x;
    ASSERT_TRUE (x.isOpen());
    const auto take = makeTake (48000.0, 1, 1.0);
    tvtest::ScopedEnv answer ("TALVEX_PTSL_SELECTION", selectionAnswer (take.length()));

    std::array<Component, 3> order { Component::effectParameters, Component::hostProcessor, Component::effectGUI };
    std::sort (order.begin(), order.end());
    do
    {
        for (const bool uninitializeFirst : { true, false })
        {
            SCOPED_TRACE (componentOrderName (order) + (uninitializeFirst ? "(uninitialised first)" : "(destroyed at once)"));
            const int sessionsBefore = TV_SessionsAlive();
            {
                PluginHost host;
                HostView view (x);
                ASSERT_NE (openEditor (*host.instance, view), nullptr);

                // A capture asked for by the editor, run by the host: its change
                // message is still pending when the destruction starts.
                editorOf (*host.instance)->captureButton.triggerClick();
                pumpMessages();
                ASSERT_EQ (host.instance->runRequestedAnalysis (take.ref(), 4096), AAX_SUCCESS);

                for (auto component : order)
                {
                    host.instance->destroy (component, uninitializeFirst);

                    // What the editor is still asked to do while it lives.
                    if (auto* editor = editorOf (*host.instance))
                    {
                        editor->captureButton.triggerClick();
                        editor->essExtendSlider.setValue (editor->essExtendSlider.getValue() + 1.0, juce::sendNotificationSync);
                        editor->essOutButton.triggerClick();
                        editor->timerCallback();
                        pumpMessages();
                        const bool processorAlive = host.instance->exists (Component::hostProcessor);
                        if (! processorAlive)
                        {
                            EXPECT_EQ (editor->statusLabel.getText(),
                                       juce::String ("Host analysis is unavailable. Use ANALYZE in the AudioSuite window."));
                        }
                        else if (host.instance->exists (Component::effectParameters))
                        {
                            EXPECT_EQ (host.instance->runRequestedAnalysis (take.ref(), 4096), AAX_SUCCESS);
                        }
                    }
                    else
                    {
                        pumpMessages();
                    }
                }
                EXPECT_EQ (view.embedded(), 0u);
            }
            pumpMessages();
            EXPECT_EQ (TV_SessionsAlive(), sessionsBefore);
        }
    } while (std::next_permutation (order.begin(), order.end()));
}
