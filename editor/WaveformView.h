#pragma once

// The waveform panel: shows the captured selection with its detected regions and
// fixed ranges, zooms and scrolls through it, and turns pointer gestures into
// seek, teach and pin-edit requests. It never reads the session: the editor
// pushes the capture, segmentation, pins and playhead in, and takes the
// requests through the three callbacks.

#include "editor/Theme.h"
#include "engine/Types.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tv
{

// Colours of the two stems on the waveform: regions, fixed ranges and the
// scroll bar's overview.
inline const juce::Colour kEssColour    { 0xFFD28CFF };
inline const juce::Colour kBreathColour { 0xFF7FB8FF };

class WaveformView : public juce::Component
{
public:
    // Smallest and largest sample (signed) of each block of 64 samples of one
    // channel, and of each group of 64 such blocks: a column of a view zoomed
    // out to a long take spans thousands of blocks, and reads the groups that
    // lie wholly inside it instead. A group's extremes are those a scan of its
    // blocks finds (a block extreme that is not a number changes nothing), so
    // the columns are the same either way.
    struct PeakCache
    {
        std::vector<float> mins;
        std::vector<float> maxs;
        std::vector<float> groupMins;
        std::vector<float> groupMaxs;
    };

    // One edge of a pin or of a region; at most one of the two indices is set.
    struct EdgeHit
    {
        int32_t pin = -1;
        int32_t region = -1;
        bool atEnd = false;

        bool isSet() const noexcept { return pin >= 0 || region >= 0; }
        bool operator== (const EdgeHit& o) const noexcept { return pin == o.pin && region == o.region && atEnd == o.atEnd; }
        bool operator!= (const EdgeHit& o) const noexcept { return ! operator== (o); }
    };

    static constexpr int peakBlockSize = 64;
    static constexpr int peakGroupBlocks = 64;
    static constexpr int64_t minimumDragLength = 64;  // an edge drag never makes a range shorter

    // Ids of the teach menu's items.
    enum TeachMenuItem { teachEss = 1, teachBreath = 2, teachNeither = 3, teachCancel = 9 };

    WaveformView();
    ~WaveformView() override;

    std::function<void (int64_t sample)> onSeek;
    std::function<void (Label label, int64_t start, int64_t end)> onTeach;
    std::function<void (int pinIndex, int64_t start, int64_t end)> onPinRangeChanged;

    // Shown while there is no capture.
    juce::String emptyText;

    // A new capture (or none): drops the segmentation, pins, selection and
    // playhead, ends a selection or edge drag under way, rebuilds the peak
    // cache and zooms to fit.
    void setCapture (std::shared_ptr<const CapturedAudio> newCapture);
    void setSegmentation (std::shared_ptr<const Segmentation> newSegmentation);
    void setPins (std::vector<Pin> newPins);
    void setPlayhead (int64_t sample, bool isPlaying);

    void zoomToFit();
    // factor > 1 zooms in; the sample under anchorX stays there (anchorX < 0: the centre column).
    void zoomBy (double factor, int anchorX);
    void zoomVerticalBy (double factor);
    void seekToX (int x);

    // Carries out what the teach menu's result asks for, then drops the selection.
    void handleTeachMenuResult (int result);
    static juce::PopupMenu createTeachMenu();

    // Geometry (local pixels).
    juce::Rectangle<int> waveArea() const;
    juce::Rectangle<int> scrollStrip() const;
    juce::Rectangle<int> scrollTrack() const;
    juce::Rectangle<float> thumbRect() const;
    double sampleToX (double sample) const;
    double xToSample (double x) const;
    EdgeHit edgeAt (juce::Point<int> position) const;

    // State, for the editor's display and for checks.
    double getViewStart() const noexcept             { return viewStart; }
    double getSamplesPerPixel() const noexcept       { return samplesPerPixel; }
    float getVerticalZoom() const noexcept           { return verticalZoom; }
    float getDisplayGain() const noexcept            { return displayGain; }
    const std::shared_ptr<const Segmentation>& getSegmentation() const noexcept { return segmentation; }
    const std::vector<Pin>& getPins() const noexcept { return pins; }
    int64_t getPlayhead() const noexcept             { return playheadSample; }
    int64_t getSelectionStart() const noexcept       { return selectionStart; }
    int64_t getSelectionEnd() const noexcept         { return selectionEnd; }
    const std::vector<PeakCache>& getPeaks() const noexcept { return peaks; }
    EdgeHit getHoverEdge() const noexcept            { return hoverEdge; }
    EdgeHit getDragEdge() const noexcept             { return dragEdge; }
    bool isThumbDragging() const noexcept            { return thumbDragging; }
    bool isThumbHovered() const noexcept             { return thumbHover; }

    // A paint of the whole view keeps its picture of everything but the
    // playhead, and later paints copy that picture and draw the playhead over
    // it for as long as nothing the picture was drawn from has changed. Off,
    // every paint draws every layer anew (the same picture, for measurements
    // and checks). On by default.
    void setCachesPicture (bool shouldCache) noexcept { cachesPicture = shouldCache; }
    // How many times the kept picture has been drawn, and how many times its
    // bottom layers (background, regions and waveform lanes) with it, for the
    // same purpose: a change of a pin, an edge's drag or hover, the selection
    // or the thumb draws the picture but not those layers.
    int getPictureBuilds() const noexcept            { return pictureBuilds; }
    int getWavesBuilds() const noexcept              { return wavesBuilds; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    // For a screen reader: a group named "Waveform" holding the zoom buttons,
    // described by the empty text while there is no capture.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    // Opens the teach menu for the current selection, asynchronously; its
    // result goes to handleTeachMenuResult.
    virtual void showTeachMenu();

private:
    void buildPeaks();
    void clampView();
    void scrollThumbTo (double x);
    void paintRuler (juce::Graphics&, juce::Rectangle<int> area);
    void paintScrollBar (juce::Graphics&);
    void paintRegions (juce::Graphics&, juce::Image* layer, int scale);
    void drawRegions (juce::Graphics&);
    int regionHeadRows() const;
    void paintLanes (juce::Graphics&, juce::Image* layer, int scale);
    void paintPins (juce::Graphics&);
    void paintEdgePreview (juce::Graphics&);
    void paintSelection (juce::Graphics&);
    void paintPlayhead (juce::Graphics&);
    void paintBackground (juce::Graphics&);
    void paintPicture (juce::Graphics&);
    void paintWaves (juce::Graphics&, juce::Image* layer, int scale);
    void paintMarks (juce::Graphics&);
    void paintPlayheads (juce::Graphics&);
    juce::Rectangle<float> playheadBar() const;
    juce::Rectangle<float> playheadMarker() const;
    void addPlayheadArea (juce::RectangleList<int>& columns, juce::RectangleList<int>& bands) const;
    bool columnsCrossAComponent (const juce::RectangleList<int>& columns) const;
    int pictureScaleFor (juce::Graphics&) const;
    void drawKeptPicture (juce::Graphics&, int scale);
    juce::Rectangle<int> waveLayerBounds() const;

    int64_t numSamples() const noexcept;
    int innerWidth() const noexcept;
    double sampleRate() const noexcept;
    int64_t sampleAtPointer (int x) const;   // clamped to 0..n
    void updateThumbHover (juce::Point<float> position);

    std::shared_ptr<const CapturedAudio> capture;
    std::shared_ptr<const Segmentation> segmentation;
    std::vector<PeakCache> peaks;
    float displayGain = 1.0f;
    int64_t playheadSample = 0;
    bool playing = false;
    double viewStart = 0.0;
    double samplesPerPixel = 1.0;
    juce::TextButton zoomInButton { "+" };
    juce::TextButton zoomOutButton { "-" };
    juce::TextButton tallerButton;
    juce::TextButton shorterButton;
    float verticalZoom = 1.0f;
    bool thumbDragging = false;
    bool thumbHover = false;
    double thumbGrabOffset = 0.0;
    std::vector<Pin> pins;
    EdgeHit dragEdge;
    EdgeHit hoverEdge;
    int64_t dragStart = 0;
    int64_t dragEnd = 0;
    Label dragLabel = Label::VOICE;
    bool selecting = false;
    int64_t selectionAnchor = 0;
    int64_t selectionStart = 0;
    int64_t selectionEnd = 0;
    // The window of the teach menu while it is open; closed with this view.
    juce::Component::SafePointer<juce::Component> teachMenu;

    // The kept picture and what it was drawn from.
    struct Picture;
    std::unique_ptr<Picture> picture;
    bool cachesPicture = true;
    int pictureBuilds = 0;
    int wavesBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};

} // namespace tv
