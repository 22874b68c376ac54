#pragma once

// JUCE's GUI classes need the message manager and the desktop. One initialiser
// lives for the whole test program, set up and torn down on the main thread
// (the thread that then owns the message manager). Every editor test file
// includes this header; the inline variable registers the environment once.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tvtest
{
class GuiEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

inline ::testing::Environment* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment);

// Expects two colours to agree within a small tolerance per channel (blending
// and premultiplication round in 8 bits).
inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                         << " is not near " << expected.toDisplayString (true);
}
// Sum of the absolute differences of the red, green and blue channels: how far
// a pixel moved, for drawings whose exact blend is not the point.
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace tvtest
