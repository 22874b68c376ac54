#include "editor/WaveformView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace tv
{

namespace
{
constexpr int rulerHeight = 20;
constexpr int stripHeight = 22;
constexpr int edgeReach = 7;            // an edge is within reach when strictly nearer than this
constexpr double minSamplesPerPixel = 0.1;
constexpr double peakCacheThreshold = 128.0;  // samples per pixel from which columns read the peak cache

juce::Colour stemColour (Label label)
{
    return label == Label::ESS ? kEssColour : kBreathColour;
}

juce::String upDownArrow (const char* suffix)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x95")) + suffix;
}

// The rows of the kept picture that are copied: below the top rounded corners
// (radius 10) and above the last 8 rows, where the bottom corners leave only
// the border columns partly covered.
constexpr int pictureTop = 11;
constexpr int pictureBottom = 8;
// A smaller view paints directly: its corners would meet.
constexpr int minPictureSize = 64;
// The largest kept picture, in device pixels (48 MB); a larger view paints directly.
constexpr int64_t maxPicturePixels = 16 * 1024 * 1024;

// The transform from a component's coordinates to the device pixels of the
// context it paints into, when that is JUCE's software renderer (the one that
// paints windows and images here); it keeps the transform in its protected
// state stack, which a member pointer named through a derived class reaches.
struct SoftwareRendererTransform : juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<juce::AffineTransform> of (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        if (renderer == nullptr)
            return std::nullopt;
        return ((*renderer).*(&SoftwareRendererTransform::stack))->transform.getTransform();
    }
};

// Everything but the background is drawn inside this rounded inner area.
juce::Path innerClip (int w, int h)
{
    juce::Path clip;
    clip.addRoundedRectangle (1.0f, 1.0f, (float) std::max (w - 2, 0), (float) std::max (h - 2, 0), 9.0f);
    return clip;
}

bool isWhole (float v) { return std::floor (v) == v; }

bool sameRange (const Pin& a, const Pin& b)
{
    return a.label == b.label && a.start == b.start && a.end == b.end;
}
} // namespace

//==============================================================================
// The kept picture: every layer but the playhead and the scroll bar's
// playhead marker, drawn at the device scale, with everything paint reads for
// those layers at the time. Any difference in one of them draws it anew, so no
// caller has to say what it changed. The capture and the segmentation are
// immutable snapshots: their identity stands for their contents (held weakly,
// so a dropped capture is not kept alive, and its address cannot be reused by
// a newer one while the picture remembers it).
//
// The picture keeps its bottom layers, the waves (background, regions and
// lanes), in an image of their own, with what they were drawn from: an edge
// dragged or hovered, a selection, a fixed range or the thumb changes only
// the marks drawn over them, so the picture is then that image again with
// the marks drawn over it. The layers are drawn in their order either way,
// and the waves leave no pixel of the part of the picture that paint copies
// as it was before them (it lies inside the opaque background), so that part
// is the same.
//
// The picture is drawn with the view at the device area's top left, as a
// window draws it when the view alone is repainted. JUCE adds the view's
// device offset to its float coordinates before it rounds them, so a direct
// paint with the view elsewhere in the device area can differ from that by a
// level in a few edge pixels, just as two direct paints at different offsets
// differ from each other.

namespace
{
template <typename T>
bool same (const std::weak_ptr<const T>& kept, const std::shared_ptr<const T>& now)
{
    return ! kept.owner_before (now) && ! now.owner_before (kept);
}

// Opaque: only the part that is opaque in a paint of the view is ever
// copied, and copying from an opaque image needs no blending.
void sizeImage (juce::Image& image, int width, int height)
{
    if (image.getWidth() != width || image.getHeight() != height)
        image = juce::Image (juce::Image::RGB, width, height, false);
}

// Paints the view into a kept image at the device scale, from its top left.
template <typename Paint>
void paintScaled (juce::Image& image, int scale, Paint&& paint)
{
    juce::Graphics g (image);
    if (scale != 1)
        g.addTransform (juce::AffineTransform::scale ((float) scale));
    paint (g);
}

// Fills a lane's columns straight into the kept picture's layer, with the
// pixels JUCE's software renderer gives them, and returns the columns it
// leaves to the renderer. The renderer fills a list of rectangles through an
// edge table of all their rows, which it sorts, clips and walks row by row:
// for a lane of a thousand columns that is most of the time a zoom or scroll
// step takes. The layer is opaque RGB, painted from its top left at a whole
// device scale, and clipped to the rounded inner area only; a column there
// covers whole device columns, and inside the straight part of that area
// (clear of the rounded corners, where the clip covers every pixel fully)
// each row of it is one run of one coverage level. Its rows and levels are
// the renderer's: the edges rounded to 256ths of a device pixel, the first
// row covered from the top edge to the row's end (255 at most), the rows
// between fully (255), the last one to the bottom edge (a row wholly inside
// covered by the edges' difference). The renderer blends a run's first pixel
// with the level as extra opacity (the colour as it is at full level) and
// the rest with the colour's opacity multiplied by the level (the two can
// differ by a level), so these do the same. A column outside that part (none,
// as the view lays them out) goes back to the renderer.
juce::RectangleList<float> fillColumns (juce::Image& layer, int scale, juce::Rectangle<int> view,
                                        const juce::RectangleList<float>& columns, juce::Colour colour)
{
    if (layer.getFormat() != juce::Image::RGB)
        return columns;

    // The straight part, in 256ths of a device pixel.
    const int left = 256 * scale, right = 256 * scale * (view.getWidth() - 1);
    const int top = 256 * scale * pictureTop, bottom = 256 * scale * (view.getHeight() - pictureTop);
    const auto transform = juce::AffineTransform::scale ((float) scale);
    const auto source = colour.getPixelARGB();

    juce::RectangleList<float> rest;
    juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);
    for (const auto& column : columns)
    {
        // As the renderer transforms a list and rounds its edges.
        const auto r = scale == 1 ? column : column.transformedBy (transform);
        const int x1 = juce::roundToInt (256.0f * r.getX()), x2 = juce::roundToInt (256.0f * r.getRight());
        const int y1 = juce::roundToInt (256.0f * r.getY()), y2 = juce::roundToInt (256.0f * r.getBottom());
        if (x2 <= x1 || y2 <= y1)
            continue;   // the renderer draws nothing of it either
        if ((x1 & 255) != 0 || (x2 & 255) != 0 || x1 < left || x2 > right || y1 < top || y2 >= bottom)
        {
            rest.addWithoutMerging (column);
            continue;
        }

        const int x = x1 >> 8, width = (x2 - x1) >> 8;
        auto fillRow = [&] (int y, int level)
        {
            if (level <= 0)
                return;
            auto* pixel = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
            if (level >= 255)
                pixel->blend (source);
            else
                pixel->blend (source, (juce::uint32) level);

            auto run = source;
            run.multiplyAlpha (level);
            for (int i = 1; i < width; ++i)
            {
                pixel = juce::addBytesToPointer (pixel, pixels.pixelStride);
                if (run.getAlpha() >= 0xff)
                    pixel->set (run);
                else
                    pixel->blend (run);
            }
        };

        const int first = y1 >> 8, last = y2 >> 8;
        if (first == last)
        {
            fillRow (first, y2 - y1);
            continue;
        }
        fillRow (first, 255 - (y1 & 255));
        for (int y = first + 1; y < last; ++y)
            fillRow (y, 255);
        fillRow (last, y2 & 255);
    }
    return rest;
}
} // namespace

struct WaveformView::Picture
{
    // What the waves layer is drawn from.
    struct WavesSource
    {
        int width = 0, height = 0, scale = 0;
        std::weak_ptr<const CapturedAudio> capture;
        std::weak_ptr<const Segmentation> segmentation;
        float displayGain = 1.0f, verticalZoom = 1.0f;
        double viewStart = 0.0, samplesPerPixel = 1.0;

        static WavesSource of (const WaveformView& v, int scale)
        {
            return { v.getWidth(), v.getHeight(), scale, v.capture, v.segmentation,
                     v.displayGain, v.verticalZoom, v.viewStart, v.samplesPerPixel };
        }

        bool isOf (const WaveformView& v, int atScale) const
        {
            return width == v.getWidth() && height == v.getHeight() && scale == atScale
                && same (capture, v.capture) && same (segmentation, v.segmentation)
                && displayGain == v.displayGain && verticalZoom == v.verticalZoom
                && viewStart == v.viewStart && samplesPerPixel == v.samplesPerPixel;
        }
    };

    // What the marks over the waves are drawn from.
    struct MarksSource
    {
        std::vector<Pin> pins;
        bool thumbDragging = false, thumbHover = false;
        EdgeHit dragEdge, hoverEdge;
        int64_t dragStart = 0, dragEnd = 0;
        Label dragLabel = Label::VOICE;
        int64_t selectionStart = 0, selectionEnd = 0;

        static MarksSource of (const WaveformView& v)
        {
            return { v.pins, v.thumbDragging, v.thumbHover, v.dragEdge, v.hoverEdge,
                     v.dragStart, v.dragEnd, v.dragLabel, v.selectionStart, v.selectionEnd };
        }

        bool isOf (const WaveformView& v) const
        {
            return std::equal (pins.begin(), pins.end(), v.pins.begin(), v.pins.end(), sameRange)
                && thumbDragging == v.thumbDragging && thumbHover == v.thumbHover
                && dragEdge == v.dragEdge && hoverEdge == v.hoverEdge
                && dragStart == v.dragStart && dragEnd == v.dragEnd && dragLabel == v.dragLabel
                && selectionStart == v.selectionStart && selectionEnd == v.selectionEnd;
        }
    };

    // The waves layer.
    juce::Image wavesImage;
    bool wavesDrawn = false;
    WavesSource wavesSource;

    // The picture: the waves with the marks over them.
    juce::Image image;
    bool drawn = false;
    MarksSource marksSource;

    int scale() const noexcept { return wavesSource.scale; }

    bool wavesShow (const WaveformView& v, int atScale) const
    {
        return wavesDrawn && wavesSource.isOf (v, atScale);
    }

    bool shows (const WaveformView& v, int atScale) const
    {
        return drawn && wavesShow (v, atScale) && marksSource.isOf (v);
    }

    void draw (WaveformView& v, int atScale)
    {
        if (! wavesShow (v, atScale))
        {
            wavesSource = WavesSource::of (v, atScale);
            sizeImage (wavesImage, v.getWidth() * atScale, v.getHeight() * atScale);
            paintScaled (wavesImage, atScale, [&] (juce::Graphics& g) { v.paintWaves (g, &wavesImage, atScale); });
            wavesDrawn = true;
            ++v.wavesBuilds;
        }

        marksSource = MarksSource::of (v);
        sizeImage (image, wavesImage.getWidth(), wavesImage.getHeight());
        {
            const juce::Image::BitmapData from (wavesImage, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < image.getHeight(); ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (image.getWidth() * to.pixelStride));
        }
        paintScaled (image, atScale, [&v] (juce::Graphics& g)
        {
            g.reduceClipRegion (innerClip (v.getWidth(), v.getHeight()));
            v.paintMarks (g);
        });
        drawn = true;
        ++v.pictureBuilds;
    }
};

WaveformView::WaveformView()
{
    tallerButton.setButtonText (upDownArrow ("+"));
    shorterButton.setButtonText (upDownArrow ("-"));

    zoomInButton.setTooltip ("Zoom in (Cmd + wheel, pinch)");
    zoomOutButton.setTooltip ("Zoom out");
    tallerButton.setTooltip ("Taller waveform (Option + wheel)");
    shorterButton.setTooltip ("Shorter waveform");

    zoomInButton.onClick = [this] { zoomBy (1.6, -1); };
    zoomOutButton.onClick = [this] { zoomBy (0.625, -1); };
    tallerButton.onClick = [this] { zoomVerticalBy (1.5); };
    shorterButton.onClick = [this] { zoomVerticalBy (2.0 / 3.0); };

    for (auto* button : { &zoomInButton, &zoomOutButton, &tallerButton, &shorterButton })
    {
        button->setClickingTogglesState (false);
        button->setEnabled (false);
        addAndMakeVisible (*button);
    }
    setOpaque (false);
    picture = std::make_unique<Picture>();
}

std::unique_ptr<juce::AccessibilityHandler> WaveformView::createAccessibilityHandler()
{
    // The view draws everything it shows; without a capture the only text is
    // the empty text, which the editor host may replace at any time.
    struct Handler : juce::AccessibilityHandler
    {
        explicit Handler (WaveformView& v) : juce::AccessibilityHandler (v, juce::AccessibilityRole::group), view (v) {}
        juce::String getTitle() const override        { return "Waveform"; }
        juce::String getDescription() const override  { return view.capture == nullptr ? view.emptyText : juce::String(); }
        WaveformView& view;
    };
    return std::make_unique<Handler> (*this);
}

WaveformView::~WaveformView()
{
    // An open teach menu goes with the view. JUCE leaves it open once the view
    // is gone as long as one of its windows holds the keyboard (the settings
    // drawer, say): its window stayed on the screen for good, one more with
    // every editor closed that way, and nothing chosen in it reached anything.
    if (auto* menu = teachMenu.getComponent())
    {
        menu->exitModalState (0);
        menu->setVisible (false);
        // Its window is deleted later, after the editor's look-and-feel.
        menu->setLookAndFeel (nullptr);
    }
}

//==============================================================================
// Data handed in

void WaveformView::setCapture (std::shared_ptr<const CapturedAudio> newCapture)
{
    capture = std::move (newCapture);
    segmentation.reset();
    pins.clear();
    playheadSample = 0;
    selectionStart = selectionEnd = 0;
    // A gesture under way was pressed on the old capture: it ends here, so its
    // release teaches or moves nothing on the new one.
    selecting = false;
    dragEdge = {};

    buildPeaks();

    const bool hasSamples = numSamples() > 0;
    for (auto* button : { &zoomInButton, &zoomOutButton, &tallerButton, &shorterButton })
        button->setEnabled (hasSamples);

    zoomToFit();
    repaint();
}

void WaveformView::setSegmentation (std::shared_ptr<const Segmentation> newSegmentation)
{
    segmentation = std::move (newSegmentation);
    repaint();
}

void WaveformView::setPins (std::vector<Pin> newPins)
{
    pins = std::move (newPins);
    repaint();
}

void WaveformView::setPlayhead (int64_t sample, bool isPlaying)
{
    if (sample == playheadSample && isPlaying == playing)
        return;

    // While the kept picture shows everything else, a step repaints only the
    // columns the playhead and its marker leave and enter: the rest of the
    // view, and the editor's background beneath it, stay as they are. Else a
    // whole repaint draws the picture anew, so that the steps after it are
    // cheap again.
    const bool stepOnly = cachesPicture && picture->shows (*this, picture->scale());
    juce::RectangleList<int> columns, bands;
    addPlayheadArea (columns, bands);
    playheadSample = sample;
    playing = isPlaying;
    addPlayheadArea (columns, bands);
    if (! stepOnly || columnsCrossAComponent (columns))
    {
        repaint();
        return;
    }
    for (const auto& list : { columns, bands })
        for (const auto& r : list)
            repaint (r);
}

// Whether a component drawn over this view (a button of its own, or a panel
// in front of it) lies in the columns. A narrow repaint would draw it cut off
// at both sides, and JUCE fills a shape next to the right end of a clip a
// level darker than a paint of the whole, so the steps would leave a trail
// across it; the view is repainted as a whole instead.
bool WaveformView::columnsCrossAComponent (const juce::RectangleList<int>& columns) const
{
    for (auto* child : getChildren())
        if (child->isVisible() && columns.intersectsRectangle (child->getBounds()))
            return true;
    if (auto* parent = getParentComponent())
    {
        const auto& siblings = parent->getChildren();
        for (int i = siblings.indexOf (const_cast<WaveformView*> (this)) + 1; i > 0 && i < siblings.size(); ++i)
            if (siblings[i]->isVisible() && columns.intersectsRectangle (siblings[i]->getBounds() - getPosition()))
                return true;
    }
    return false;
}

// The pixels the playhead and its marker on the scroll bar touch, one more
// column on each side, within the rows that paint copies from the kept
// picture. Where they reach above or below those rows, the whole band there
// goes to the bands: those rows are drawn directly, and a shape cut off at
// the right end of a narrow clip is filled a level darker next to that end
// than in a paint of the whole view, so a band is repainted across the view's
// whole width, as a whole paint paints it.
void WaveformView::addPlayheadArea (juce::RectangleList<int>& columns, juce::RectangleList<int>& bands) const
{
    if (numSamples() <= 0)
        return;
    const int w = getWidth(), h = getHeight();
    const int top = pictureTop, bottom = h - pictureBottom;
    for (const auto& bar : { playheadMarker(), playheadBar() })
    {
        if (bar.isEmpty())
            continue;
        const auto pixels = bar.getSmallestIntegerContainer().expanded (1, 0);
        columns.add (pixels.withTop (std::max (pixels.getY(), top)).withBottom (std::min (pixels.getBottom(), bottom)));
        if (pixels.getY() < top)
            bands.add ({ 0, 0, w, top });
        if (pixels.getBottom() > bottom)
            bands.add ({ 0, bottom, w, h - bottom });
    }
}

// The playhead's bar over the waves, empty when it lies outside them.
juce::Rectangle<float> WaveformView::playheadBar() const
{
    const auto area = waveArea();
    const double px = sampleToX ((double) playheadSample);
    if (px < area.getX() || px > area.getX() + area.getWidth())
        return {};
    return { (float) px, (float) area.getY() - 16.0f, 1.5f, (float) area.getHeight() + 20.0f };
}

// The playhead's marker on the scroll bar's track.
juce::Rectangle<float> WaveformView::playheadMarker() const
{
    const auto strip = scrollStrip();
    const auto track = scrollTrack().toFloat();
    const float mx = track.getX() + (float) juce::jlimit (0.0, 1.0, (double) playheadSample / (double) numSamples()) * track.getWidth();
    return { mx - 0.75f, (float) strip.getY() + 3.0f, 1.5f, (float) strip.getHeight() - 6.0f };
}

void WaveformView::buildPeaks()
{
    peaks.clear();
    displayGain = 1.0f;
    if (capture == nullptr)
        return;

    const auto& audio = capture->audio;
    const int n = audio.getNumSamples();
    const int channels = audio.getNumChannels();

    if (! audio.hasBeenCleared())
    {
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (ch), n);
            peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
        }
        if (peak > 0.0001f)
            displayGain = juce::jlimit (1.0f, 16.0f, 0.95f / peak);
    }

    const int blocks = (n + peakBlockSize - 1) / peakBlockSize;
    peaks.resize ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& cache = peaks[(size_t) ch];
        cache.mins.resize ((size_t) blocks);
        cache.maxs.resize ((size_t) blocks);
        const float* data = audio.getReadPointer (ch);
        for (int b = 0; b < blocks; ++b)
        {
            const int start = b * peakBlockSize;
            const auto range = juce::FloatVectorOperations::findMinAndMax (data + start, std::min (peakBlockSize, n - start));
            cache.mins[(size_t) b] = range.getStart();
            cache.maxs[(size_t) b] = range.getEnd();
        }

        const int groups = blocks / peakGroupBlocks;   // only whole groups are ever read
        cache.groupMins.assign ((size_t) groups, std::numeric_limits<float>::infinity());
        cache.groupMaxs.assign ((size_t) groups, -std::numeric_limits<float>::infinity());
        for (int b = 0; b < groups * peakGroupBlocks; ++b)
        {
            auto& lo = cache.groupMins[(size_t) (b / peakGroupBlocks)];
            auto& hi = cache.groupMaxs[(size_t) (b / peakGroupBlocks)];
            lo = std::min (lo, cache.mins[(size_t) b]);
            hi = std::max (hi, cache.maxs[(size_t) b]);
        }
    }
}

//==============================================================================
// Geometry

int64_t WaveformView::numSamples() const noexcept
{
    return capture != nullptr ? capture->audio.getNumSamples() : 0;
}

int WaveformView::innerWidth() const noexcept
{
    return std::max (getWidth() - 2, 0);
}

double WaveformView::sampleRate() const noexcept
{
    // The session never publishes a capture without a rate; times fall back to
    // the editor's default rate rather than dividing by zero.
    return capture != nullptr && capture->sampleRate > 0.0 ? capture->sampleRate : 48000.0;
}

double WaveformView::sampleToX (double sample) const
{
    return (sample - viewStart) / samplesPerPixel + 1.0;
}

double WaveformView::xToSample (double x) const
{
    return (x - 1.0) * samplesPerPixel + viewStart;
}

int64_t WaveformView::sampleAtPointer (int x) const
{
    return static_cast<int64_t> (juce::jlimit (0.0, (double) numSamples(), xToSample (x)));
}

juce::Rectangle<int> WaveformView::waveArea() const
{
    return { 1, 1 + rulerHeight, innerWidth(), std::max (getHeight() - 44, 0) };
}

juce::Rectangle<int> WaveformView::scrollStrip() const
{
    const int innerHeight = std::max (getHeight() - 2, 0);
    const int s = std::min (stripHeight, innerHeight);
    return { 1, 1 + innerHeight - s, innerWidth(), s };
}

juce::Rectangle<int> WaveformView::scrollTrack() const
{
    const auto strip = scrollStrip();
    const int width = std::max (strip.getWidth() - 122 - 20, 0);
    return { strip.getX() + 10, strip.getY() + (strip.getHeight() - 8) / 2, width, 8 };
}

juce::Rectangle<float> WaveformView::thumbRect() const
{
    const auto track = scrollTrack().toFloat();
    const auto n = (double) numSamples();
    if (n <= 0.0)
        return track;

    const double visible = std::min (innerWidth() * samplesPerPixel, n);
    const double thumbWidth = std::max ((double) track.getWidth() * visible / n, 18.0);
    const double range = std::max (n - visible, 1.0);
    const double fraction = juce::jlimit (0.0, 1.0, viewStart / range);
    const double x = track.getX() + fraction * (track.getWidth() - thumbWidth);
    return { (float) x, track.getY(), (float) thumbWidth, track.getHeight() };
}

//==============================================================================
// Zoom and scrolling

void WaveformView::clampView()
{
    if (capture == nullptr)
    {
        viewStart = 0.0;
        samplesPerPixel = 1.0;
        return;
    }

    const double n = (double) numSamples();
    const double w1 = std::max (innerWidth(), 1);

    if (samplesPerPixel < minSamplesPerPixel)
        samplesPerPixel = minSamplesPerPixel;
    else
        samplesPerPixel = std::min (samplesPerPixel, std::max (n / w1, minSamplesPerPixel));

    if (viewStart < 0.0)
        viewStart = 0.0;
    else
        viewStart = std::min (viewStart, std::max (n - samplesPerPixel * w1, 0.0));
}

void WaveformView::zoomToFit()
{
    if (capture == nullptr)
        return;
    viewStart = 0.0;
    samplesPerPixel = (double) numSamples() / std::max (innerWidth(), 1);
    clampView();
    repaint();
}

void WaveformView::zoomBy (double factor, int anchorX)
{
    if (! (factor > 0.0) || capture == nullptr)
        return;

    const int anchor = anchorX < 0 ? 1 + innerWidth() / 2 : anchorX;
    const double anchorSample = xToSample (anchor);
    samplesPerPixel /= factor;
    clampView();  // the zoom limits; the start follows below
    viewStart = anchorSample - (anchor - 1) * samplesPerPixel;
    clampView();
    repaint();
}

void WaveformView::zoomVerticalBy (double factor)
{
    verticalZoom = (float) juce::jlimit (1.0, 16.0, (double) verticalZoom * factor);
    repaint();
}

void WaveformView::scrollThumbTo (double x)
{
    if (capture == nullptr)
        return;

    const auto track = scrollTrack().toFloat();
    const auto thumb = thumbRect();
    const double usable = std::max ((double) track.getWidth() - thumb.getWidth(), 1.0);
    const double fraction = juce::jlimit (0.0, 1.0, (x - track.getX()) / usable);
    const double n = (double) numSamples();
    const double visible = std::min (innerWidth() * samplesPerPixel, n);
    viewStart = (n - visible) * fraction;
    clampView();
    repaint();
}

void WaveformView::seekToX (int x)
{
    if (capture == nullptr || ! onSeek)
        return;
    const double last = (double) std::max<int64_t> (numSamples() - 1, 0);
    onSeek (static_cast<int64_t> (juce::jlimit (0.0, last, xToSample (x))));
}

void WaveformView::resized()
{
    const auto strip = scrollStrip();
    const int rowSpace = std::min (118, strip.getWidth());
    const int rowX = strip.getRight() - rowSpace + (rowSpace - 116) / 2;
    const int rowY = strip.getY() + (strip.getHeight() - 16) / 2;

    shorterButton.setBounds (rowX, rowY, 26, 16);
    tallerButton.setBounds (rowX + 30, rowY, 26, 16);
    zoomOutButton.setBounds (rowX + 64, rowY, 22, 16);
    zoomInButton.setBounds (rowX + 90, rowY, 22, 16);

    clampView();
}

//==============================================================================
// Wheel, pinch, double-click

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (capture == nullptr)
        return;

    if (e.mods.isCommandDown() || e.mods.isCtrlDown())
    {
        zoomBy (std::pow (2.0, -2.0 * wheel.deltaY), e.x);
        return;
    }
    if (e.mods.isAltDown())
    {
        zoomVerticalBy (std::pow (2.0, -2.0 * wheel.deltaY));
        return;
    }

    const double d = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    if (d == 0.0)
        return;
    viewStart += innerWidth() * d * samplesPerPixel * -1.5;
    clampView();
    repaint();
}

void WaveformView::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    zoomBy (scaleFactor, e.x);
}

void WaveformView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (scrollStrip().contains (e.getPosition()))
        zoomToFit();
}

//==============================================================================
// Gestures

WaveformView::EdgeHit WaveformView::edgeAt (juce::Point<int> p) const
{
    if (capture == nullptr || ! waveArea().contains (p))
        return {};

    // Measured in doubles: at the deepest zoom an edge of a long capture can
    // lie more than 2^31 pixels away from the view. An edge half-way between
    // two columns counts from the right one, as the ruler draws it.
    auto distance = [this, p] (int64_t sample) { return std::abs ((double) p.x - std::round (sampleToX ((double) sample))); };

    EdgeHit hit;
    double best = edgeReach;
    for (size_t i = 0; i < pins.size(); ++i)
    {
        for (const bool atEnd : { false, true })
        {
            const double d = distance (atEnd ? pins[i].end : pins[i].start);
            if (d < best)
            {
                best = d;
                hit = { (int32_t) i, -1, atEnd };
            }
        }
    }
    if (hit.isSet() || segmentation == nullptr)
        return hit;

    best = edgeReach;
    const auto& segments = segmentation->segments;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        if (segments[i].label == Label::VOICE)
            continue;
        for (const bool atEnd : { false, true })
        {
            const double d = distance (atEnd ? segments[i].end : segments[i].start);
            if (d < best)
            {
                best = d;
                hit = { -1, (int32_t) i, atEnd };
            }
        }
    }
    return hit;
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    thumbDragging = false;
    dragEdge = {};

    const auto pos = e.getPosition();
    if (const auto hit = edgeAt (pos); hit.isSet())
    {
        dragEdge = hit;
        if (hit.pin >= 0)
        {
            const auto& pin = pins[(size_t) hit.pin];
            dragStart = pin.start;
            dragEnd = pin.end;
            dragLabel = pin.label;
        }
        else
        {
            const auto& segment = segmentation->segments[(size_t) hit.region];
            dragStart = segment.start;
            dragEnd = segment.end;
            dragLabel = segment.label;
        }
        return;
    }

    if (scrollStrip().contains (pos))
    {
        if (capture == nullptr)
            return;
        const auto thumb = thumbRect();
        thumbGrabOffset = thumb.contains (e.position) ? (double) (e.position.x - thumb.getX())
                                                      : thumb.getWidth() / 2.0;
        thumbDragging = true;
        scrollThumbTo (e.position.x - thumbGrabOffset);
        return;
    }

    if (capture == nullptr)
        return;

    selecting = true;
    selectionAnchor = sampleAtPointer (e.x);
    selectionStart = selectionEnd = 0;

    if (onSeek)
    {
        const double last = (double) std::max<int64_t> (numSamples() - 1, 0);
        onSeek (static_cast<int64_t> (juce::jlimit (0.0, last, xToSample (e.x))));
    }
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    if (thumbDragging)
    {
        scrollThumbTo (e.position.x - thumbGrabOffset);
        return;
    }

    if (dragEdge.isSet() && capture != nullptr)
    {
        const int64_t s = sampleAtPointer (e.x);
        if (dragEdge.atEnd)
            dragEnd = std::max (dragStart + minimumDragLength, s);
        else
            dragStart = std::min (dragEnd - minimumDragLength, s);
        repaint();
        return;
    }

    if (selecting && capture != nullptr)
    {
        const int64_t s = sampleAtPointer (e.x);
        selectionStart = std::min (s, selectionAnchor);
        selectionEnd = std::max (s, selectionAnchor);

        const int right = 1 + innerWidth();
        if (e.x > right)
        {
            viewStart += (e.x - right) * samplesPerPixel * 0.5;
            clampView();
        }
        else if (e.x < 1)
        {
            viewStart -= (1 - e.x) * samplesPerPixel * 0.5;
            clampView();
        }
        repaint();
    }
}

void WaveformView::mouseUp (const juce::MouseEvent& e)
{
    thumbDragging = false;
    const bool moved = e.mouseWasDraggedSinceMouseDown();

    if (dragEdge.isSet())
    {
        const auto edge = dragEdge;
        dragEdge = {};
        if (moved)
        {
            if (edge.pin >= 0)
            {
                if (onPinRangeChanged)
                    onPinRangeChanged (edge.pin, dragStart, dragEnd);
            }
            else if (onTeach)
            {
                onTeach (dragLabel, dragStart, dragEnd);
            }
        }
        repaint();
        return;
    }

    if (selecting)
    {
        selecting = false;
        const auto minimumLength = static_cast<int64_t> (samplesPerPixel * 4.0);
        const int64_t length = selectionEnd - selectionStart;
        // A selection must also hold at least one sample: at the deepest zoom
        // four pixels are less than one sample, and an empty range cannot be taught.
        if (moved && length > 0 && length >= minimumLength)
            showTeachMenu();
        else
            selectionStart = selectionEnd = 0;
        repaint();
        return;
    }

    repaint();
}

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const auto hit = edgeAt (pos);
    if (hit != hoverEdge)
    {
        hoverEdge = hit;
        repaint();
    }

    if (hit.isSet())
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (scrollStrip().contains (pos))
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else
        setMouseCursor (capture != nullptr ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::NormalCursor);

    updateThumbHover (e.position);
}

void WaveformView::mouseExit (const juce::MouseEvent&)
{
    if (thumbHover)
    {
        thumbHover = false;
        repaint (scrollStrip());
    }
}

void WaveformView::updateThumbHover (juce::Point<float> position)
{
    const bool over = scrollStrip().toFloat().contains (position) && thumbRect().contains (position);
    if (over != thumbHover)
    {
        thumbHover = over;
        repaint (scrollStrip());
    }
}

//==============================================================================
// Teach menu

juce::PopupMenu WaveformView::createTeachMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("TEACH THIS RANGE AS");
    menu.addItem (teachEss, "ESS");
    menu.addItem (teachBreath, "BREATH");
    menu.addItem (teachNeither, "NEITHER  (voice, silence, noise: not ess, not breath)");
    menu.addSeparator();
    menu.addItem (teachCancel, "Cancel");
    return menu;
}

void WaveformView::showTeachMenu()
{
    // A popup menu needs a display to open on; without one the request is
    // answered as a dismissed menu.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        handleTeachMenuResult (0);
        return;
    }

    const auto area = waveArea();
    const juce::Rectangle<int> target ((int) sampleToX ((double) selectionEnd), area.getY() + area.getHeight() / 2, 1, 1);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withTargetScreenArea (localAreaToGlobal (target));

    // The menu opens in a window of its own on the desktop, outside the
    // editor: it takes the editor's look only when handed it.
    auto menu = createTeachMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    auto* const modalBefore = juce::Component::getCurrentlyModalComponent();
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<WaveformView> (this)] (int result)
    {
        if (safe != nullptr)
            safe->handleTeachMenuResult (result);
    });

    // JUCE hands out no handle on a menu it shows: its window is the modal
    // component the menu has just entered.
    if (auto* const modalNow = juce::Component::getCurrentlyModalComponent(); modalNow != modalBefore)
        teachMenu = modalNow;
}

void WaveformView::handleTeachMenuResult (int result)
{
    // A new capture that arrived while the menu was open took the selection
    // with it: there is nothing left to teach.
    if (onTeach && selectionEnd > selectionStart)
    {
        if (result == teachEss)
            onTeach (Label::ESS, selectionStart, selectionEnd);
        else if (result == teachBreath)
            onTeach (Label::BREATH, selectionStart, selectionEnd);
        else if (result == teachNeither)
            onTeach (Label::VOICE, selectionStart, selectionEnd);
    }
    selectionStart = selectionEnd = 0;
    repaint();
}

//==============================================================================
// Painting

void WaveformView::paint (juce::Graphics& g)
{
    const int scale = pictureScaleFor (g);
    if (scale == 0)
    {
        paintPicture (g);
        paintPlayheads (g);
        return;
    }

    if (! picture->shows (*this, scale))
    {
        // Only a paint of the whole view draws the picture anew: a repaint of
        // a part (the scroll strip on a thumb hover) draws that part directly
        // and leaves the picture to the next whole paint, which needs it.
        if (! g.getClipBounds().contains (getLocalBounds()))
        {
            paintPicture (g);
            paintPlayheads (g);
            return;
        }
        picture->draw (*this, scale);
    }

    drawKeptPicture (g, scale);
    g.reduceClipRegion (innerClip (getWidth(), getHeight()));
    paintPlayheads (g);
}

// The device pixels per pixel of the view at which paint may copy the kept
// picture, or 0 where it draws directly: the picture is copied pixel for
// pixel, so the view's pixels must fall on whole device pixels (a whole scale
// and a whole offset, as in a window at 100 % or 200 %); at a scale such as
// 150 % they do not, and a copy would not be the same picture.
int WaveformView::pictureScaleFor (juce::Graphics& g) const
{
    if (! cachesPicture || numSamples() <= 0)
        return 0;
    const auto transform = SoftwareRendererTransform::of (g);
    if (! transform.has_value())
        return 0;
    const auto& t = *transform;
    const float scale = t.mat00;
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat11 != scale || scale < 1.0f || scale > 4.0f
        || ! isWhole (scale) || ! isWhole (t.mat02) || ! isWhole (t.mat12))
        return 0;

    const int s = (int) scale;
    const int w = getWidth(), h = getHeight();
    if (w < minPictureSize || h < minPictureSize || (int64_t) w * s * (int64_t) h * s > maxPicturePixels)
        return 0;
    return s;
}

// The copied part of the picture: the rows between the top and bottom
// rounded corners, inside the border columns. There every pixel is the
// background's colour (opaque) and what the layers drew over it, whatever
// lies beneath the view. The rest blends with what lies beneath (the rounded
// edges, and the right border column, which JUCE's path filling covers a
// 256th short at the right end of its clip), so it is painted directly, with
// clips that reach as far left and right as the clip the view was given
// (JUCE fills a shape that runs past the end of a clip differently next to
// that end, and a clip of several rectangles leaks next to an edge it shares
// with the shape): then every shape there is filled as in a direct paint of
// the whole view. Above and below the copied rows the layers that cannot
// reach those bands are skipped, and beside them only the background is
// painted (nothing else reaches the border columns), so this costs little.
void WaveformView::drawKeptPicture (juce::Graphics& g, int scale)
{
    const int w = getWidth(), h = getHeight();
    const auto clip = g.getClipBounds();
    const int top = pictureTop, bottom = h - pictureBottom;
    for (const auto& band : { clip.withBottom (top), clip.withTop (bottom) })
    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (band))
            paintPicture (g);
    }

    // Beside the copied rows, the border columns. Each is painted with the
    // column next to it, which the copy then covers: the shapes cut off at
    // the inner end of these clips are cut off there.
    for (const auto& side : { clip.withTop (top).withBottom (bottom).withRight (2),
                              clip.withTop (top).withBottom (bottom).withLeft (w - 2) })
    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (side))
            paintBackground (g);
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion ({ 1, top, w - 2, bottom - top });
    g.setOpacity (1.0f);
    if (scale == 1)
        g.drawImageAt (picture->image, 0, 0);
    else
        g.drawImageTransformed (picture->image, juce::AffineTransform::scale (1.0f / (float) scale));
}

void WaveformView::lookAndFeelChanged()
{
    // The fonts are found through the default look-and-feel.
    picture->drawn = false;
    picture->wavesDrawn = false;
}

// Every layer but the playhead: the waves, then the marks over them. Leaves
// the clip reduced to the rounded inner area, as the playhead needs it.
void WaveformView::paintPicture (juce::Graphics& g)
{
    paintWaves (g, nullptr, 1);
    paintMarks (g);
}

// The bottom layers: background, clip, then the empty text or the regions
// and lanes. Leaves the clip reduced to the rounded inner area. When it draws
// the kept picture's layer, g paints into that image (opaque, at the given
// device scale, from its top left, unclipped), which lets the regions copy
// rows of it and the lanes fill their columns in it directly.
void WaveformView::paintWaves (juce::Graphics& g, juce::Image* layer, int scale)
{
    const int w = getWidth(), h = getHeight();
    paintBackground (g);
    g.reduceClipRegion (innerClip (w, h));

    if (numSamples() <= 0)
    {
        g.setColour (Theme::faint);
        g.setFont (Theme::sans (13.0f, false).withExtraKerningFactor (0.06f));
        g.drawFittedText (emptyText, juce::Rectangle<int> (40, 40, std::max (w - 80, 0), std::max (h - 80, 0)),
                          juce::Justification::centred, 3);
        return;
    }

    // These layers, and the pins, edge preview and selection, draw nothing
    // outside their band of rows: skipped when the paint does not reach it
    // (a repaint of the scroll strip, a corner).
    if (g.clipRegionIntersects (waveLayerBounds()))
    {
        paintRegions (g, layer, scale);
        paintLanes (g, layer, scale);
    }
}

// The layers over the waves, inside the rounded inner area: the pins, edge
// preview, selection and ruler (with a capture), and the scroll bar.
void WaveformView::paintMarks (juce::Graphics& g)
{
    if (numSamples() > 0)
    {
        if (g.clipRegionIntersects (waveLayerBounds()))
        {
            paintPins (g);
            paintEdgePreview (g);
            paintSelection (g);
        }
        paintRuler (g, { 1, 1, innerWidth(), std::min (rulerHeight, std::max (getHeight() - 2, 0)) });
    }
    paintScrollBar (g);
}

void WaveformView::paintBackground (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (Theme::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0), 10.0f, 1.0f);
}

// Where the regions, lanes, pins, edge preview and selection can draw: inside
// the clip's inner area, in the rows of the wave area, the pins' handles 10
// rows above its bottom and the letters and duration up to 16 rows below its
// top (in a very low view both reach beyond the area itself), with a margin.
juce::Rectangle<int> WaveformView::waveLayerBounds() const
{
    const auto area = waveArea();
    const int top = std::min (area.getY(), area.getBottom() - 10) - 2;
    const int bottom = std::max (area.getBottom() + 1, area.getY() + 16) + 2;
    return { 1, top, innerWidth(), bottom - top };
}

// The playhead's two marks, over the picture and inside its clip: the marker in
// the scroll bar's track, then the line across the wave area.
void WaveformView::paintPlayheads (juce::Graphics& g)
{
    const int64_t n = numSamples();
    if (n <= 0)
        return;

    g.setColour (playing ? Theme::accentBright : Theme::accent.withAlpha (0.85f));
    g.fillRect (playheadMarker());

    paintPlayhead (g);
}

// Each region fills whole columns of the wave area. Below the rows of their
// top bands and letters, every row of the area then holds the same fills
// over the same background (the wave area lies clear of the rounded
// corners), so the kept picture's layer draws the regions in those top rows
// and the one row after them, and copies that row down to the area's bottom:
// a take of thousands of regions in view costs a few rows of fills, not
// hundreds.
void WaveformView::paintRegions (juce::Graphics& g, juce::Image* layer, int scale)
{
    if (segmentation == nullptr)
        return;

    const auto area = waveArea();
    const int drawnRows = layer != nullptr ? regionHeadRows() + 1 : area.getHeight();
    if (drawnRows >= area.getHeight())
    {
        drawRegions (g);
        return;
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion ({ 0, area.getY(), getWidth(), drawnRows }))
            drawRegions (g);
    }

    // In device pixels: the last row drawn, copied to the rows below it, in
    // the columns the regions can reach.
    juce::Image::BitmapData pixels (*layer, juce::Image::BitmapData::readWrite);
    const int source = (area.getY() + drawnRows) * scale - 1;
    const int left = area.getX() * scale;
    const auto bytes = (size_t) (area.getWidth() * scale * pixels.pixelStride);
    for (int y = source + 1; y < area.getBottom() * scale; ++y)
        std::memcpy (pixels.getPixelPointer (left, y), pixels.getPixelPointer (left, source), bytes);
}

// How many rows from the wave area's top the regions' top bands (2 rows)
// and letters can reach: the letters' outlines, plus a margin for their
// antialiasing, the rounding of glyph positions and JUCE's vertical hinting
// of small text (it moves a glyph's edges by less than a pixel).
int WaveformView::regionHeadRows() const
{
    float bottom = 2.0f;
    for (const auto* letter : { "E", "B" })
    {
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (Theme::mono (9.0f, true), letter, 0.0f, 0.0f, 12.0f, false);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), 0.0f, 3.0f, 12.0f, 10.0f, juce::Justification::centredLeft);
        juce::Path outline;
        glyphs.createPath (outline);
        bottom = std::max (bottom, outline.getBounds().getBottom());
    }
    return (int) std::ceil (bottom) + 3;
}

void WaveformView::drawRegions (juce::Graphics& g)
{
    const auto area = waveArea().toFloat();
    const float wx = area.getX(), wy = area.getY(), ww = area.getWidth(), wh = area.getHeight();
    g.setFont (Theme::mono (9.0f, true));

    for (const auto& segment : segmentation->segments)
    {
        if (segment.label == Label::VOICE)
            continue;
        const double x0 = sampleToX ((double) segment.start);
        const double x1 = sampleToX ((double) segment.end);
        if (x1 < wx || x0 > wx + ww)
            continue;

        const float left = (float) std::max (x0, (double) wx);
        const float right = (float) std::min (x1, (double) (wx + ww));
        const float width = right - left;
        const auto colour = stemColour (segment.label);

        g.setColour (colour.withAlpha (0.16f));
        g.fillRect (left, wy, std::max (width, 1.0f), wh);
        g.setColour (colour.withAlpha (0.55f));
        g.fillRect (left, wy, std::max (width, 1.0f), 2.0f);

        if (width > 16.0f)
        {
            g.setColour (colour.withAlpha (0.85f));
            g.drawText (segment.label == Label::ESS ? "E" : "B",
                        juce::Rectangle<int> ((int) left + 3, (int) wy + 3, 12, 10),
                        juce::Justification::centredLeft, false);
        }
    }
}

void WaveformView::paintLanes (juce::Graphics& g, juce::Image* layer, int scale)
{
    const auto& audio = capture->audio;
    const int channels = audio.getNumChannels();
    if (channels <= 0)
        return;

    const auto area = waveArea();
    const int wx = area.getX(), ww = area.getWidth();
    const float wy = (float) area.getY();
    const float laneHeight = (float) area.getHeight() / (float) channels;
    const float amp = displayGain * 0.46f * laneHeight * verticalZoom;
    const int64_t n = numSamples();
    const bool fromPeaks = samplesPerPixel >= peakCacheThreshold;

    for (int j = 0; j < channels; ++j)
    {
        const float laneTop = wy + (float) j * laneHeight;
        const float laneBottom = laneTop + laneHeight;
        const float centre = laneTop + laneHeight / 2.0f;

        g.setColour (Theme::faint.withAlpha (0.35f));
        g.drawHorizontalLine ((int) centre, (float) wx, (float) (wx + ww));
        if (j > 0)
        {
            g.setColour (Theme::line);
            g.drawHorizontalLine ((int) laneTop, (float) wx, (float) (wx + ww));
        }

        const float* data = audio.getReadPointer (j);
        const auto& cache = peaks[(size_t) j];
        const auto blockCount = (int64_t) cache.mins.size();
        auto yOf = [&] (float v) { return juce::jlimit (laneTop, laneBottom, centre - v * amp); };
        auto traceAt = [data, n] (double s)
        {
            s = juce::jlimit (0.0, (double) (n - 1), s);
            const auto k = (int64_t) s;
            const auto next = std::min (k + 1, n - 1);
            // On a sample the trace is that sample: the step to the next one
            // times 0 would be no number when either of them is infinite.
            const float along = (float) (s - (double) k);
            return along == 0.0f ? data[k] : data[k] + along * (data[next] - data[k]);
        };

        juce::RectangleList<float> columns;
        columns.ensureStorageAllocated (ww);

        for (int i = 0; i < ww; ++i)
        {
            const double s0 = i * samplesPerPixel + viewStart;
            const double s1 = s0 + samplesPerPixel;
            const auto a = (int64_t) std::floor (s0);
            const auto b = std::max (a + 1, (int64_t) std::ceil (s1));
            if (a >= n)
                break;

            float lo = 1.0f, hi = -1.0f;
            if (fromPeaks)
            {
                const int64_t first = a / peakBlockSize;
                const int64_t last = std::min ((b + peakBlockSize - 1) / peakBlockSize, blockCount);
                if (first >= last)
                    continue;
                // The blocks in order, the whole groups among them read as
                // groups: std::min and std::max keep the value held against
                // one that is not a number, either way, and the first of
                // equal ones.
                auto scanBlocks = [&] (int64_t from, int64_t to)
                {
                    for (int64_t k = from; k < to; ++k)
                    {
                        lo = std::min (lo, cache.mins[(size_t) k]);
                        hi = std::max (hi, cache.maxs[(size_t) k]);
                    }
                };
                const int64_t firstGroup = (first + peakGroupBlocks - 1) / peakGroupBlocks;
                const int64_t endGroup = last / peakGroupBlocks;
                if (firstGroup < endGroup)
                {
                    scanBlocks (first, firstGroup * peakGroupBlocks);
                    for (int64_t k = firstGroup; k < endGroup; ++k)
                    {
                        lo = std::min (lo, cache.groupMins[(size_t) k]);
                        hi = std::max (hi, cache.groupMaxs[(size_t) k]);
                    }
                    scanBlocks (endGroup * peakGroupBlocks, last);
                }
                else
                {
                    scanBlocks (first, last);
                }
            }
            else
            {
                // The trace between samples is a straight line: a column spans
                // the trace from where it enters the column to where it leaves,
                // with every sample inside. Neighbouring columns then join, so
                // a zoomed-in waveform reads as a line rather than loose dots.
                // As from the peak cache, the extent starts at +1 and -1, so a
                // column beyond full scale reaches back to it, at either zoom.
                // A sample that is not a number draws nothing (std::min and
                // std::max keep their first argument against it); the other
                // samples of the column still do.
                for (const float v : { traceAt (s0), traceAt (s1) })
                {
                    lo = std::min (lo, v);
                    hi = std::max (hi, v);
                }
                for (auto k = std::max<int64_t> ((int64_t) std::ceil (s0), 0); k < n && (double) k < s1; ++k)
                {
                    lo = std::min (lo, data[k]);
                    hi = std::max (hi, data[k]);
                }
            }
            if (lo > hi)
                continue;

            const float top = yOf (hi);
            columns.addWithoutMerging ({ (float) (1 + i), top, 1.0f, std::max (yOf (lo) - top, 1.0f) });
        }

        const auto ink = Theme::ink.withAlpha (0.78f);
        g.setColour (ink);
        if (layer != nullptr)
            columns = fillColumns (*layer, scale, getLocalBounds(), columns, ink);
        if (! columns.isEmpty())
            g.fillRectList (columns);
    }
}

void WaveformView::paintPins (juce::Graphics& g)
{
    const auto area = waveArea();
    const float wx = (float) area.getX(), ww = (float) area.getWidth();
    const float wy = (float) area.getY(), wb = (float) area.getBottom();

    for (size_t i = 0; i < pins.size(); ++i)
    {
        const auto& pin = pins[i];
        const bool dragged = dragEdge.pin == (int32_t) i;
        const double x0 = sampleToX ((double) (dragged ? dragStart : pin.start));
        const double x1 = sampleToX ((double) (dragged ? dragEnd : pin.end));
        if (x1 < wx || x0 > wx + ww)
            continue;

        const float left = (float) std::max (x0, (double) wx);
        const float right = (float) std::min (x1, (double) (wx + ww));
        const auto colour = pin.label == Label::ESS      ? kEssColour
                          : pin.label == Label::BREATH ? kBreathColour
                                                       : Theme::accent;

        g.setColour (colour.withAlpha (0.9f));
        g.fillRect (left, wb - 4.0f, std::max (right - left, 1.0f), 3.0f);

        auto edgeAlpha = [&] (bool atEnd)
        {
            const EdgeHit edge { (int32_t) i, -1, atEnd };
            return (hoverEdge == edge || dragEdge == edge) ? 0.95f : 0.45f;
        };

        g.setColour (colour.withAlpha (edgeAlpha (false)));
        g.drawVerticalLine ((int) left, wy, wb);
        g.fillRect (left, wb - 10.0f, 5.0f, 6.0f);

        g.setColour (colour.withAlpha (edgeAlpha (true)));
        g.drawVerticalLine ((int) right, wy, wb);
        g.fillRect (right - 5.0f, wb - 10.0f, 5.0f, 6.0f);
    }
}

void WaveformView::paintEdgePreview (juce::Graphics& g)
{
    const auto area = waveArea();
    const float wy = (float) area.getY(), wb = (float) area.getBottom(), wh = (float) area.getHeight();

    if (dragEdge.region >= 0)
    {
        const auto colour = stemColour (dragLabel);
        const double x0 = sampleToX ((double) dragStart);
        const double x1 = sampleToX ((double) dragEnd);
        g.setColour (colour.withAlpha (0.95f));
        g.drawVerticalLine ((int) x0, wy, wb);
        g.drawVerticalLine ((int) x1, wy, wb);
        g.setColour (colour.withAlpha (0.12f));
        g.fillRect ((float) x0, wy, (float) std::max (x1 - x0, 1.0), wh);
        return;
    }

    // The hovered index was found in an earlier segmentation; a newer one may
    // hold fewer segments, and then there is nothing to show.
    if (hoverEdge.region < 0 || segmentation == nullptr
        || (size_t) hoverEdge.region >= segmentation->segments.size())
        return;

    const auto& segment = segmentation->segments[(size_t) hoverEdge.region];
    const double x = sampleToX ((double) (hoverEdge.atEnd ? segment.end : segment.start));
    g.setColour (stemColour (segment.label).withAlpha (0.95f));
    g.drawVerticalLine ((int) x, wy, wb);
}

void WaveformView::paintSelection (juce::Graphics& g)
{
    if (selectionEnd <= selectionStart)
        return;

    const auto area = waveArea();
    const float wx = (float) area.getX(), ww = (float) area.getWidth();
    const float wy = (float) area.getY(), wb = (float) area.getBottom(), wh = (float) area.getHeight();
    const float left = (float) std::max (sampleToX ((double) selectionStart), (double) wx);
    const float right = (float) std::min (sampleToX ((double) selectionEnd), (double) (wx + ww));
    if (! (right > left))
        return;

    g.setColour (Theme::ink.withAlpha (0.14f));
    g.fillRect (left, wy, right - left, wh);

    g.setColour (Theme::accentBright.withAlpha (0.9f));
    g.drawVerticalLine ((int) left, wy, wb);
    g.drawVerticalLine ((int) right, wy, wb);
    g.setFont (Theme::mono (9.0f, false));
    g.drawText (formatTime ((double) (selectionEnd - selectionStart) / sampleRate()),
                juce::Rectangle<int> ((int) left + 4, (int) wy + 4, 80, 12),
                juce::Justification::centredLeft, false);
}

void WaveformView::paintPlayhead (juce::Graphics& g)
{
    const auto bar = playheadBar();
    if (bar.isEmpty())
        return;

    g.setColour (playing ? Theme::accentBright : Theme::accent.withAlpha (0.85f));
    g.fillRect (bar);
}

void WaveformView::paintRuler (juce::Graphics& g, juce::Rectangle<int> r)
{
    static constexpr double steps[] = { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                                        1, 2, 5, 10, 15, 30, 60, 120 };
    const double rate = sampleRate();
    const double p = samplesPerPixel / rate;
    double step = 300.0;
    for (const double s : steps)
    {
        if (s / p >= 90.0)
        {
            step = s;
            break;
        }
    }

    const int rx = r.getX(), ry = r.getY(), rw = r.getWidth(), rh = r.getHeight();
    g.setColour (Theme::line);
    g.drawHorizontalLine (ry + rh - 1, (float) rx, (float) (rx + rw));

    const auto font = Theme::mono (9.0f, false);
    g.setFont (font);
    g.setColour (Theme::faint);

    const double t0 = viewStart / rate;
    const double tEnd = t0 + rw * p;
    // Half-way between two columns a tick takes the right one (JUCE's
    // roundToInt would take the even one).
    auto columnOf = [&] (double t) { return (int) std::round (sampleToX (t * rate)); };

    // Ticks are counted from a whole multiple of the step, so that long views
    // do not accumulate rounding in the tick times.
    for (auto k = (int64_t) std::floor (t0 / step);; ++k)
    {
        const double t = (double) k * step;
        if (t > tEnd)
            break;

        const int tx = columnOf (t);
        if (tx < rx || tx > rx + rw)
            continue;

        g.drawVerticalLine (tx, (float) (ry + rh - 6), (float) (ry + rh - 1));

        // A label that would run past the ruler's right end is left out rather
        // than shown cut in half.
        const auto label = formatTime (t);
        if ((float) (tx + 4) + font.getStringWidthFloat (label) <= (float) (rx + rw))
            g.drawText (label, juce::Rectangle<int> (tx + 4, ry + 2, 80, rh - 6),
                        juce::Justification::centredLeft, false);

        for (int m = 1; m <= 4; ++m)
        {
            const int mx = columnOf (t + m * step / 5.0);
            if (mx > rx && mx < rx + rw)
                g.drawVerticalLine (mx, (float) (ry + rh - 3), (float) (ry + rh - 1));
        }
    }
}

void WaveformView::paintScrollBar (juce::Graphics& g)
{
    const auto strip = scrollStrip();
    const auto track = scrollTrack().toFloat();

    g.setColour (Theme::line);
    g.drawHorizontalLine (strip.getY(), 1.0f, (float) (1 + innerWidth()));

    g.setColour (Theme::well.brighter (0.15f));
    g.fillRoundedRectangle (track, 4.0f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (track, 4.0f, 1.0f);

    const int64_t n = numSamples();
    if (n <= 0)
        return;

    const float tx = track.getX(), ty = track.getY(), tw = track.getWidth();
    // The overview's marks lie in the track, the last one at most a pixel
    // past its end, unless a region runs outside the capture: a paint that
    // does not reach the track (a corner, the wave area) can skip them.
    auto marksMayShow = [&]
    {
        if (g.clipRegionIntersects (scrollTrack().withTrimmedRight (-2)))
            return true;
        return std::any_of (segmentation->segments.begin(), segmentation->segments.end(),
                            [n] (const Segment& segment) { return segment.start < 0 || segment.end > n; });
    };
    if (segmentation != nullptr && marksMayShow())
    {
        for (const auto& segment : segmentation->segments)
        {
            if (segment.label == Label::VOICE)
                continue;
            const float x0 = tx + (float) ((double) segment.start * tw / (double) n);
            const float x1 = tx + (float) ((double) segment.end * tw / (double) n);
            g.setColour (stemColour (segment.label).withAlpha (0.55f));
            g.fillRect (x0, ty + 1.0f, std::max (x1 - x0, 1.0f), 6.0f);
        }
    }

    const bool active = thumbDragging || thumbHover;
    const auto thumb = thumbRect();
    g.setColour (Theme::ink.withAlpha (active ? 0.55f : 0.32f));
    g.fillRoundedRectangle (thumb, 4.0f);
    g.setColour (active ? Theme::accent : Theme::muted.withAlpha (0.6f));
    g.drawRoundedRectangle (thumb.reduced (0.5f), 4.0f, 1.0f);
}

} // namespace tv
