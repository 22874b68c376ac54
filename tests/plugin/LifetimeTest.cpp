// Lifetimes of an instance's three components and its session: the host may
// destroy the components in any order, with or without uninitialising them
// first, while a component that keeps the session (as the editor does) still
// uses it, and while a change message of the session is pending. Built with
// AddressSanitizer, so a use of anything already destroyed fails the test.

#include "PluginTestSupport.h"

#include <algorithm>
#include <array>
#include <thread>

using namespace tv::plugintest;

TEST (ComponentLifetime, EveryDestructionOrderIsSafe)
{
    const auto take = makeTake (48000.0, 2, 1.0);
    std::array<Component, 3> order { Component::effectParameters, Component::hostProcessor, Component::effectGUI };
    std::sort (order.begin(), order.end());

    do
    {
        for (const bool uninitializeFirst : { true, false })
        {
            SCOPED_TRACE (componentOrderName (order) + (uninitializeFirst ? "(uninitialised first)" : "(destroyed at once)"));
            PluginHost host;
            ASSERT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);   // leaves a change message pending

            // A component that keeps the session, as the editor and its capture handler do.
            auto kept = host.session();
            ASSERT_NE (kept, nullptr);
            std::weak_ptr<tv::Session> watch = kept;

            for (auto component : order)
            {
                host.instance->destroy (component, uninitializeFirst);

                // What the kept session is still asked to do: CAPTURE, re-reads, edits.
                const bool processorAlive = host.instance->exists (Component::hostProcessor);
                EXPECT_EQ (kept->requestAnalysis(), processorAlive);
                EXPECT_NE (kept->segmentation(), nullptr);
                kept->updateSettings ([] (tv::DetectionSettings& s) { s.essSensitivity = s.essSensitivity > 0.5f ? 0.4f : 0.6f; });

                // What the host still drives on the components that are left.
                Rendered out (2, take.length());
                EXPECT_EQ (host.instance->render (take.ref(), out.pointers.data(), 2, 4096),
                           processorAlive ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT);
                const AAX_Result expected = host.instance->exists (Component::effectParameters) ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
                EXPECT_EQ (host.instance->setParameter ("EssPad", 0.25), expected);
                EXPECT_EQ (host.instance->notifyPreview (1), expected);
            }

            EXPECT_FALSE (watch.expired());
            kept.reset();
            EXPECT_TRUE (watch.expired());
            EXPECT_EQ (TV_SessionsAlive(), 0);   // destroyed at once on the message thread
        }
    } while (std::next_permutation (order.begin(), order.end()));
}

TEST (ComponentLifetime, SessionReleasedOnAnotherThreadIsDestroyedOnTheMessageThread)
{
    // The test's own JUCE keeps the message thread (this one) alive throughout.
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    ASSERT_TRUE (messageManager->isThisTheMessageThread());

    const auto take = makeTake (48000.0, 1, 0.5);
    PluginHost host;
    ASSERT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);   // a change message is pending
    host.instance->destroy (Component::hostProcessor);
    host.instance->destroy (Component::effectGUI);
    ASSERT_EQ (TV_SessionsAlive(), 1);

    std::thread hostThread ([&host] { host.instance->destroy (Component::effectParameters); });
    hostThread.join();

    // Not destroyed on the host's thread: the message thread does it.
    EXPECT_EQ (TV_SessionsAlive(), 1);
    for (int i = 0; i < 1000 && TV_SessionsAlive() > 0; ++i)
        messageManager->runDispatchLoopUntil (5);
    EXPECT_EQ (TV_SessionsAlive(), 0);
}
