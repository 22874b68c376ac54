#include "Session.h"

#include "Analysis.h"
#include "LargePages.h"
#include "Segmentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tv
{

namespace
{
constexpr double defaultSampleRate = 48000.0;

// The rate a capture is kept and analysed at: the analyser takes anything
// below 1 Hz (or not a number) as 48 kHz, so the session does the same and a
// capture never carries a rate that its analysis does not use.
double usableSampleRate (double sampleRate) noexcept
{
    return (std::isfinite (sampleRate) && sampleRate >= 1.0) ? sampleRate : defaultSampleRate;
}

bool sameSettings (const DetectionSettings& a, const DetectionSettings& b) noexcept
{
    return a.essSensitivity == b.essSensitivity && a.breathSensitivity == b.breathSensitivity
        && a.essMinMs == b.essMinMs && a.essMaxMs == b.essMaxMs
        && a.breathMinMs == b.breathMinMs && a.breathMaxMs == b.breathMaxMs
        && a.essPadMs == b.essPadMs && a.breathPadMs == b.breathPadMs
        && a.essFadeMs == b.essFadeMs && a.breathFadeMs == b.breathFadeMs
        && a.teachStrength == b.teachStrength
        && a.breathSnap == b.breathSnap && a.essRefine == b.essRefine;
}

bool sameExamples (const std::vector<Example>& a, const std::vector<Example>& b) noexcept
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (const Example& x, const Example& y)
           {
               return x.label == y.label && std::memcmp (&x.stats, &y.stats, sizeof (ExampleStats)) == 0;
           });
}

bool touches (const Pin& p, int64_t start, int64_t end) noexcept
{
    return p.end > start && p.start < end;
}

// The pins with [start, end) cut out of them (pin `skip` left out): a pin reaching
// past the range on both sides becomes two pieces, one inside it disappears.
// Pieces keep the label, learned flag and example index of their pin.
std::vector<Pin> cutAround (const std::vector<Pin>& pins, int64_t start, int64_t end, int skip = -1)
{
    std::vector<Pin> kept;
    kept.reserve (pins.size() + 2);

    for (size_t i = 0; i < pins.size(); ++i)
    {
        if ((int) i == skip)
            continue;

        const Pin& p = pins[i];
        if (! touches (p, start, end))
        {
            kept.push_back (p);
            continue;
        }

        if (p.start < start)
        {
            Pin left = p;
            left.end = start;
            kept.push_back (left);
        }
        if (p.end > end)
        {
            Pin right = p;
            right.start = end;
            kept.push_back (right);
        }
    }

    return kept;
}

void sortByStart (std::vector<Pin>& pins)
{
    std::sort (pins.begin(), pins.end(), [] (const Pin& a, const Pin& b) { return a.start < b.start; });
}

// The capture's channels lie one after another in one block: a one-hour
// stereo capture at 48 kHz is 1.3 GB, over 300,000 small pages, each faulted
// in when its window arrives.
void adviseLargePages (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    if (channels < 1 || samples < 1)
        return;
    const float* first = buffer.getReadPointer (0);
    const float* last = buffer.getReadPointer (channels - 1);
    tv::adviseLargePages (const_cast<float*> (first), (size_t) (last + samples - first) * sizeof (float));
}
} // namespace

int64_t captureLimit (double sampleRate, int numChannels, int64_t totalSamples) noexcept
{
    const double rate = usableSampleRate (sampleRate);
    const int64_t perChannel = std::max<int64_t> (totalSamples, 0) / std::max (numChannels, 1);
    const double oneHour = std::trunc (3600.0 * rate);
    return oneHour < (double) perChannel ? (int64_t) oneHour : perChannel;
}

juce::String captureTooLongText (int64_t limit, double sampleRate)
{
    // Whole hertz, at least 1, so rates below 1 Hz divide safely.
    const double rate = std::min (usableSampleRate (sampleRate), 1.0e15);
    const int64_t seconds = limit / std::max<int64_t> ((int64_t) rate, 1);
    const int64_t minutes = seconds / 60;
    // Many channels at a high rate allow less than a minute (32 s for 64
    // channels at 192 kHz): "under 0 minutes" would tell the user nothing.
    if (minutes == 0 && seconds > 0)
        return "Selection too long to capture: keep it under " + juce::String (seconds) + " seconds.";
    return "Selection too long to capture: keep it under " + juce::String (minutes) + " minutes.";
}

juce::String captureMemoryText()
{
    static const juce::String text ("Not enough memory to capture this selection.");
    return text;
}

//==============================================================================
Session::Session() : Session (maxCaptureTotalSamples) {}

Session::Session (int64_t totalLimit)
    : totalSampleLimit (juce::jlimit<int64_t> (0, maxCaptureTotalSamples, totalLimit))
{
    // Make the memory text now, so that refusing for lack of memory later
    // allocates nothing.
    captureMemoryText();
}

Session::~Session() = default;

//==============================================================================
// Capture pipeline. The host's analysis callbacks run these; the passes of two
// windows of one instance may interleave or overlap, so each call holds
// captureMutex and a pass's calls count only while it is the latest one begun.
// An allocation failure anywhere on this road refuses the capture; nothing
// escapes to the host.

void Session::beginCapture (double sampleRate, int numChannels, int64_t length, const void* passKey)
{
    const std::lock_guard<std::mutex> passLock (captureMutex);
    capturingFlag = true;
    captureOwner = passKey;
    pending.reset();
    capturedSamples = 0;

    const int channels = std::max (numChannels, 1);
    const double rate = usableSampleRate (sampleRate);
    const int64_t limit = captureLimit (rate, channels, totalSampleLimit);

    try
    {
        if (length > limit)
        {
            refuseCapture (captureTooLongText (limit, rate));
            return;
        }

        auto capture = std::make_unique<CapturedAudio>();
        capture->sampleRate = rate;
        // Allocated zeroed; the pages are touched only as windows arrive.
        capture->audio.setSize (channels, (int) std::max<int64_t> (length, 1), false, true, false);
        adviseLargePages (capture->audio);
        freshAnalyser().prepare (rate, channels, std::max<int64_t> (length, 0));
        pending = std::move (capture);
    }
    catch (const std::bad_alloc&)
    {
        refuseCapture (captureMemoryText());
        resetAnalyser();
    }
}

void Session::appendCapture (const float* const* channelData, int numChannels, int numSamples, const void* passKey)
{
    const std::lock_guard<std::mutex> passLock (captureMutex);
    if (channelData == nullptr || numSamples < 1 || pending == nullptr || analyser == nullptr || passKey != captureOwner)
        return;

    auto& buffer = pending->audio;
    const int bufferChannels = buffer.getNumChannels();
    const int64_t limit = captureLimit (pending->sampleRate, bufferChannels, totalSampleLimit);
    const int64_t end = capturedSamples + numSamples;

    try
    {
        if (end > limit)
        {
            refuseCapture (captureTooLongText (limit, pending->sampleRate));
            resetAnalyser();
            return;
        }

        if (end > buffer.getNumSamples())
        {
            const int64_t grown = std::min (std::max (end, 2 * (int64_t) buffer.getNumSamples()), limit);
            buffer.setSize (bufferChannels, (int) grown, true, true, false);
            adviseLargePages (buffer);
        }

        // Extra buffer channels repeat the host's last channel; a null channel
        // pointer leaves its channel silent for this window.
        for (int j = 0; j < bufferChannels; ++j)
        {
            const int source = std::min (j, numChannels - 1);
            if (source >= 0 && channelData[source] != nullptr)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (j, (int) capturedSamples),
                                                   channelData[source], numSamples);
        }

        capturedSamples = end;

        // A window without channels is silence in the capture: the analyser gets
        // the same silence, so that capture and analysis stay the same length.
        if (numChannels < 1)
        {
            const float* const silent[1] = { nullptr };
            analyser->push (silent, 1, numSamples);
        }
        else
        {
            analyser->push (channelData, numChannels, numSamples);
        }
    }
    catch (const std::bad_alloc&)
    {
        refuseCapture (captureMemoryText());
        resetAnalyser();
    }
}

void Session::finishCapture (const void* passKey)
{
    const std::lock_guard<std::mutex> passLock (captureMutex);

    // The end of a pass that a later one displaced: the later pass goes on.
    if (capturingFlag && passKey != captureOwner)
        return;

    capturingFlag = false;
    captureOwner = nullptr;

    if (pending != nullptr && capturedSamples > 0)
    {
        try
        {
            auto& buffer = pending->audio;
            if (buffer.getNumSamples() != capturedSamples)
            {
                // Give back the unused room when memory allows; otherwise keep it
                // and only shorten the buffer, which allocates nothing.
                try
                {
                    buffer.setSize (buffer.getNumChannels(), (int) capturedSamples, true, false, false);
                }
                catch (const std::bad_alloc&)
                {
                    buffer.setSize (buffer.getNumChannels(), (int) capturedSamples, true, false, true);
                }
            }

            std::shared_ptr<const AnalysisResult> analysisResult = analyser->finish();
            std::shared_ptr<const CapturedAudio> capture (std::move (pending));
            capturedSamples = 0;
            publishCapture (std::move (capture), std::move (analysisResult));
            return;
        }
        catch (const std::bad_alloc&)
        {
            refuseCapture (captureMemoryText());
            resetAnalyser();
        }
    }

    pending.reset();
    capturedSamples = 0;
    sendChangeMessage();
}

void Session::abandonCapture (const void* passKey)
{
    {
        const std::lock_guard<std::mutex> passLock (captureMutex);
        if (! capturingFlag || passKey != captureOwner)
            return;

        capturingFlag = false;
        captureOwner = nullptr;
        pending.reset();
        capturedSamples = 0;
        resetAnalyser();
    }
    sendChangeMessage();
}

juce::String Session::takeLastError()
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    juce::String text;
    text.swapWith (lastError);
    return text;
}

void Session::refuseCapture (const juce::String& text)
{
    pending.reset();
    capturedSamples = 0;

    const std::lock_guard<std::mutex> lock (stateMutex);
    lastError = text;   // shares the text's storage: allocates nothing
}

Analyzer& Session::freshAnalyser()
{
    if (analyser == nullptr)
        analyser = std::make_unique<Analyzer>();
    return *analyser;
}

void Session::resetAnalyser() noexcept
{
    analyser.reset();
}

void Session::publishCapture (std::shared_ptr<const CapturedAudio> newCapture,
                              std::shared_ptr<const AnalysisResult> analysisResult)
{
    // The first segmentation uses the taught examples and the current settings,
    // but not the pins, which belong to the previous capture. Settings or
    // examples that change while it is computed make it compute again, so the
    // installed segmentation always matches the settings in force.
    for (;;)
    {
        DetectionSettings settingsCopy;
        Calibration calibrationCopy;
        uint64_t version;
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            settingsCopy = currentSettings;
            calibrationCopy.examples = currentCalibration.examples;
            version = editVersion;
        }

        std::shared_ptr<const Segmentation> seg;
        if (analysisResult != nullptr)
            seg = segmentAnalysis (*analysisResult, settingsCopy, &calibrationCopy);

        const std::lock_guard<std::mutex> lock (stateMutex);
        if (editVersion != version)
            continue;

        publishedCapture = std::move (newCapture);
        publishedAnalysis = std::move (analysisResult);
        publishedSegmentation = std::move (seg);
        currentCalibration.pins.clear();
        // A refusal of an earlier pass that nobody took yet is overtaken by
        // this capture: shown after it, it would report the wrong selection.
        lastError = juce::String();
        markEdited();
        break;
    }

    sendChangeMessage();
}

void Session::loadCapture (std::shared_ptr<const CapturedAudio> newCapture)
{
    if (newCapture == nullptr)
    {
        clearCapture();
        return;
    }

    const std::lock_guard<std::mutex> passLock (captureMutex);
    try
    {
        const double rate = usableSampleRate (newCapture->sampleRate);
        if (rate != newCapture->sampleRate)
        {
            // Published at the rate it is analysed at (a rare copy: only a
            // caller's nonsense rate gets here).
            auto corrected = std::make_shared<CapturedAudio> (*newCapture);
            corrected->sampleRate = rate;
            newCapture = std::move (corrected);
        }

        const auto& audio = newCapture->audio;
        auto& a = freshAnalyser();
        a.prepare (rate, audio.getNumChannels(), audio.getNumSamples());
        a.push (audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples());
        std::shared_ptr<const AnalysisResult> analysisResult = a.finish();
        publishCapture (std::move (newCapture), std::move (analysisResult));
    }
    catch (const std::bad_alloc&)
    {
        refuseCapture (captureMemoryText());
        resetAnalyser();
        sendChangeMessage();
    }
}

void Session::clearCapture()
{
    {
        const std::lock_guard<std::mutex> passLock (captureMutex);
        const std::lock_guard<std::mutex> lock (stateMutex);
        pending.reset();
        publishedCapture.reset();
        publishedAnalysis.reset();
        publishedSegmentation.reset();
        currentCalibration.pins.clear();
        markEdited();
    }
    sendChangeMessage();
}

//==============================================================================
Session::Snapshot Session::snapshot() const
{
    // A segmentation is installed only together with its capture or for the
    // analysis still published, so the two taken under one lock belong together.
    const std::lock_guard<std::mutex> lock (stateMutex);
    return { publishedCapture, publishedSegmentation };
}

Session::FullSnapshot Session::fullSnapshot() const
{
    FullSnapshot taken;
    const std::lock_guard<std::mutex> lock (stateMutex);
    taken.capture = publishedCapture;
    taken.segmentation = publishedSegmentation;
    taken.calibration = currentCalibration;
    taken.settings = currentSettings;
    return taken;
}

std::shared_ptr<const CapturedAudio> Session::capture() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return publishedCapture;
}

std::shared_ptr<const AnalysisResult> Session::analysis() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return publishedAnalysis;
}

std::shared_ptr<const Segmentation> Session::segmentation() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return publishedSegmentation;
}

DetectionSettings Session::settings() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return currentSettings;
}

Calibration Session::calibration() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return currentCalibration;
}

//==============================================================================
void Session::resegment()
{
    // Computed on copies outside the lock. The result is dropped when a new
    // capture was published meanwhile, and computed again when the settings or
    // the calibration changed meanwhile, so a slow segmentation of older inputs
    // never replaces one of newer inputs.
    for (;;)
    {
        std::shared_ptr<const AnalysisResult> analysed;
        DetectionSettings settingsCopy;
        Calibration calibrationCopy;
        uint64_t version;
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            if (publishedAnalysis == nullptr)
                return;

            analysed = publishedAnalysis;
            settingsCopy = currentSettings;
            calibrationCopy = currentCalibration;
            version = editVersion;
        }

        auto seg = segmentAnalysis (*analysed, settingsCopy, &calibrationCopy);

        const std::lock_guard<std::mutex> lock (stateMutex);
        if (publishedAnalysis != analysed)
            break;
        if (editVersion != version)
            continue;

        publishedSegmentation = std::move (seg);
        break;
    }

    sendChangeMessage();
}

void Session::updateSettings (const std::function<void (DetectionSettings&)>& edit)
{
    jassert (edit != nullptr);
    if (edit == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        DetectionSettings edited = currentSettings;
        edit (edited);
        if (sameSettings (edited, currentSettings))
            return;

        currentSettings = edited;
        markEdited();
    }
    resegment();
}

void Session::setSettings (const DetectionSettings& newSettings)
{
    updateSettings ([&newSettings] (DetectionSettings& s) { s = newSettings; });
}

//==============================================================================
bool Session::teach (Label label, int64_t start, int64_t end, bool learnNow)
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        if (publishedAnalysis == nullptr)
            return false;

        const auto& a = *publishedAnalysis;
        start = juce::jlimit<int64_t> (0, a.numSamples, start);
        end = juce::jlimit<int64_t> (0, a.numSamples, end);
        if (end - start < a.hop)
            return false;

        int32_t exampleIndex = -1;
        if (learnNow)
        {
            if ((int) currentCalibration.examples.size() >= maxSessionExamples)
                return false;

            const ExampleStats stats = Calibration::statsFor (a, start, end);
            if (stats.frameCount < 2)
                return false;

            exampleIndex = (int32_t) currentCalibration.examples.size();
            currentCalibration.examples.push_back ({ label, stats });
        }

        auto pins = cutAround (currentCalibration.pins, start, end);
        pins.push_back ({ label, start, end, learnNow, exampleIndex });
        currentCalibration.pins = std::move (pins);
        markEdited();
    }

    resegment();
    return true;
}

bool Session::setPinRange (int index, int64_t start, int64_t end)
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        auto& pins = currentCalibration.pins;
        if (index < 0 || publishedAnalysis == nullptr || index >= (int) pins.size())
            return false;

        const auto& a = *publishedAnalysis;
        start = juce::jlimit<int64_t> (0, a.numSamples, start);
        end = juce::jlimit<int64_t> (0, a.numSamples, end);
        if (end - start < a.hop)
            return false;

        Pin moved = pins[(size_t) index];
        moved.start = start;
        moved.end = end;
        moved.learned = false;

        auto newPins = cutAround (pins, start, end, index);
        newPins.push_back (moved);
        sortByStart (newPins);
        pins = std::move (newPins);
        markEdited();
    }

    resegment();
    return true;
}

int Session::learnFromPins()
{
    int learned = 0;
    bool tried = false;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        if (publishedAnalysis == nullptr || currentCalibration.pins.empty())
            return 0;

        auto& examples = currentCalibration.examples;
        for (auto& pin : currentCalibration.pins)
        {
            if (pin.learned)
                continue;

            const bool refreshes = pin.exampleIndex >= 0 && pin.exampleIndex < (int32_t) examples.size();

            // With the examples full, a pin that would need a new one stays
            // unlearned: an example beyond the cap would never be read back.
            if (! refreshes && (int) examples.size() >= maxSessionExamples)
                continue;

            const ExampleStats stats = Calibration::statsFor (*publishedAnalysis, pin.start, pin.end);
            pin.learned = true;
            tried = true;
            if (stats.frameCount < 2)
                continue;

            if (refreshes)
            {
                examples[(size_t) pin.exampleIndex] = { pin.label, stats };
            }
            else
            {
                pin.exampleIndex = (int32_t) examples.size();
                examples.push_back ({ pin.label, stats });
            }
            ++learned;
        }

        if (tried)
            markEdited();
    }

    if (learned > 0)
        resegment();
    return learned;
}

void Session::acceptDetections()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        if (publishedSegmentation == nullptr)
            return;

        auto& pins = currentCalibration.pins;
        const auto existing = pins.size();
        for (const auto& seg : publishedSegmentation->segments)
        {
            if (seg.label == Label::VOICE)
                continue;

            const bool touched = std::any_of (pins.begin(), pins.begin() + (long) existing,
                                              [&seg] (const Pin& p) { return touches (p, seg.start, seg.end); });
            if (! touched)
                pins.push_back ({ seg.label, seg.start, seg.end, false, -1 });
        }

        sortByStart (pins);
        markEdited();
    }

    resegment();
}

void Session::clearCalibration()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        currentCalibration.examples.clear();
        currentCalibration.pins.clear();
        markEdited();
    }

    resegment();
}

void Session::setCalibrationExamples (const Calibration& cal)
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        if (&cal != &currentCalibration)
        {
            const size_t n = std::min (cal.examples.size(), (size_t) maxSessionExamples);
            std::vector<Example> replacement (cal.examples.begin(), cal.examples.begin() + (long) n);

            // Pins point into the examples they were learned into. When those are
            // replaced, the indexes would name unrelated examples (a later LEARN
            // would overwrite one): the pins become unlearned instead.
            if (! sameExamples (replacement, currentCalibration.examples))
            {
                for (auto& pin : currentCalibration.pins)
                {
                    pin.learned = false;
                    pin.exampleIndex = -1;
                }
            }

            currentCalibration.examples = std::move (replacement);
        }
        markEdited();
    }

    resegment();
}

//==============================================================================
void Session::setOutputMode (Label label)
{
    uint64_t state = outputState.load();
    do
    {
        if (stemOf (state) == (int32_t) label)
            return;
    }
    while (! outputState.compare_exchange_weak (state, (((state >> 32) + 1) << 32) | (uint32_t) label));

    sendChangeMessage();
}

void Session::setAnalyzeRequester (const void* owner, std::function<void()> newRequester)
{
    std::function<void()> old;
    {
        const std::lock_guard<std::mutex> lock (requesterMutex);
        requesterOwner = owner;
        old = std::move (requester);
        requester = std::move (newRequester);
    }
}

void Session::clearAnalyzeRequester (const void* owner)
{
    std::function<void()> old;
    {
        const std::lock_guard<std::mutex> lock (requesterMutex);
        if (owner != requesterOwner)
            return;

        requesterOwner = nullptr;
        old = std::move (requester);
        requester = nullptr;
    }
}

bool Session::canRequestAnalysis() const
{
    const std::lock_guard<std::mutex> lock (requesterMutex);
    return requester != nullptr;
}

bool Session::requestAnalysis()
{
    const std::lock_guard<std::mutex> lock (requesterMutex);
    if (requester == nullptr)
        return false;

    requester();
    return true;
}

} // namespace tv
