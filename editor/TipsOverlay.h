#pragma once

// The PRO TOOLS COLOR TIPS card: page by page, with a picture each, how to
// colour the clips that SPLIT made and bring them back onto one track. The
// pages come from the embedded tips text, the pictures from embedded JPEGs.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tv
{

class TipsOverlay : public juce::Component
{
public:
    struct Page
    {
        juce::String title;
        juce::String caption;   // lines joined with "\n"
        juce::String image;     // resource name without its suffix, e.g. "howto_1"
    };

    TipsOverlay();
    ~TipsOverlay() override;

    // Reads the embedded tips text into the pages; the built-in pages when the
    // text yields none.
    void loadPages();

    // The same for a given text (a missing resource reads as an empty text).
    void loadPages (const juce::String& text);

    // Parses the tips text: "## Title" opens a page, other "#" lines are
    // comments, empty lines are skipped, any other line adds to the caption of
    // the latest page (lines before the first page are dropped).
    static std::vector<Page> parsePages (const juce::String& text);

    // The four pages used when the tips text holds none.
    static std::vector<Page> builtInPages();

    // Shows the page at the index, clamped to the pages there are.
    void show (int pageIndex);

    // Animates the card from one rectangle (the tips button) to the other (the
    // tips card) and takes the keyboard focus.
    void open (juce::Rectangle<int> from, juce::Rectangle<int> to);

    // Starts fading the card out and calls onClose at once, not after the fade.
    void close();

    // The embedded picture of that name ("_jpg", else "_png"); invalid when missing.
    static juce::Image imageFor (const juce::String& imageName);

    int currentPage() const noexcept                     { return current; }
    const std::vector<Page>& getPages() const noexcept   { return pages; }
    juce::Rectangle<int> targetBounds() const noexcept   { return target; }

    // Called after the card starts closing.
    std::function<void()> onClose;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    std::vector<Page> pages;
    int current = 0;
    juce::Rectangle<int> target;

public:
    juce::TextButton prevButton { "PREV" }, nextButton { "NEXT" }, closeButton { "CLOSE" };
    juce::Label counter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipsOverlay)
};

} // namespace tv
