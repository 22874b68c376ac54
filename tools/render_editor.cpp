// Renders the whole editor window on a session holding a capture of the demo
// take to PNG files, in the states a user meets: empty, plain, a selection and
// the same range taught as ESS, solo, tips open (first and seventh page),
// settings open, the DONE card, and the largest size.
//
//   render-editor [output folder] [take.wav]
//
// Without a take the embedded demo take is used; a take that cannot be read is
// refused. Runs headless; preferences go to a temporary HOME.

#include "tools/PictureToolArguments.h"
#include "editor/MainView.h"
#include "tools/io/Take.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <iostream>

namespace
{
// The first minute of a WAV (or any format JUCE reads) as a capture.
std::shared_ptr<const tv::CapturedAudio> readTake (std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return nullptr;
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = reader->sampleRate;
    const int n = (int) juce::jmin<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 60.0));
    capture->audio.setSize ((int) reader->numChannels, n);
    reader->read (&capture->audio, 0, n, 0, true, true);
    return capture;
}

std::shared_ptr<const tv::CapturedAudio> readTake (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return readTake (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));
}

std::shared_ptr<const tv::CapturedAudio> demoTake()
{
    juce::String error, warning;
    return readTake (tv::io::openTake (juce::File(), {}, error, warning));
}

bool save (tv::MainView& view, const juce::File& folder, const juce::String& name)
{
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << "\n";
    return true;
}

void pump()
{
    for (int i = 0; i < 6; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// The first detected region of the label, or a range in the middle.
std::pair<juce::int64, juce::int64> firstRegion (const tv::Segmentation* seg, tv::Label label, juce::int64 n)
{
    if (seg != nullptr)
        for (const auto& s : seg->segments)
            if (s.label == label)
                return { s.start, s.end };
    return { n / 2, n / 2 + n / 40 };
}
} // namespace

const char* const usage =
    "usage: render-editor [output folder] [take.wav]\n"
    "  draws the editor window on the demo take (or the given take) in its main\n"
    "  states to PNG files in the folder (default: the current folder)\n";

int main (int argc, char** argv)
{
    if (int exitCode = 0; ! tv::tools::checkPictureToolArguments (argc, argv, "render-editor", usage, 2, exitCode))
        return exitCode;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : ".");

    // Preferences and device settings of this run stay out of the user's home.
    const auto home = juce::File::createTempFile ("render-editor-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // A silent ALSA default device, so that the settings drawer shows one.
    home.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n");

    bool ok = true;
    {
        juce::ScopedJuceInitialiser_GUI gui;

        // A named take that cannot be read is no reason to draw another one.
        const auto take = argc > 2 ? readTake (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]))
                                   : demoTake();
        if (take == nullptr)
        {
            std::cerr << "render-editor: " << (argc > 2 ? "cannot read the take " + juce::String (argv[2]) : juce::String ("no take to show"))
                      << "\n";
            home.deleteRecursively();
            return 1;
        }
        folder.createDirectory();

        tv::Session session;
        auto view = std::make_unique<tv::MainView> (session);
        view->setCaptureHandler ([] {});
        view->resizeCorner.setVisible (true);
        view->waveform.emptyText = "Select audio in Pro Tools, then press CAPTURE.";
        ok = save (*view, folder, "editor-0-empty") && ok;

        session.loadCapture (take);
        view->syncFromSession();
        view->setStatus ("Captured.");
        view->timerCallback();
        ok = save (*view, folder, "editor-1-plain") && ok;

        // A selection dragged a little wider than the first detected ess (as a
        // user who hears the ess start earlier would), then taught as ESS: the
        // teach menu's result.
        const auto n = (juce::int64) take->audio.getNumSamples();
        const auto seg = session.segmentation();
        auto& wave = view->waveform;
        const auto ess = firstRegion (seg.get(), tv::Label::ESS, n);
        const int y = wave.waveArea().getCentreY();
        // The press must not land on a region's edge, or it would drag that edge.
        int x0 = (int) wave.sampleToX ((double) ess.first) - 12;
        while (x0 > wave.waveArea().getX() && wave.edgeAt ({ x0, y }).isSet())
            --x0;
        const int x1 = (int) wave.sampleToX ((double) ess.second) + 6;
        const auto press = [&wave, y] (int x, int fromX, bool dragged)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                     juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &wave, &wave,
                                     now, { (float) fromX, (float) y }, now, 1, dragged);
        };
        wave.mouseDown (press (x0, x0, false));
        wave.mouseDrag (press (x1, x0, true));
        ok = save (*view, folder, "editor-2-selection") && ok;

        wave.handleTeachMenuResult (tv::WaveformView::teachEss);
        view->syncFromSession();
        view->timerCallback();
        ok = save (*view, folder, "editor-3-taught") && ok;

        // Solo ESS while playing a little way in.
        view->essHeader.setToggleState (true, juce::dontSendNotification);
        view->userChangedSolo (tv::Label::ESS);
        view->waveform.onSeek (n / 3);
        view->timerCallback();
        ok = save (*view, folder, "editor-4-solo") && ok;
        view->essHeader.setToggleState (false, juce::dontSendNotification);
        view->userChangedSolo (tv::Label::ESS);

        // Tips, opened and run to the end of the animation.
        view->openTips();
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        view->tipsOverlay.setAlpha (1.0f);
        view->tipsOverlay.show (0);
        ok = save (*view, folder, "editor-5-tips") && ok;
        view->tipsOverlay.show (6);
        ok = save (*view, folder, "editor-5-tips-page7") && ok;
        view->tipsOverlay.setVisible (false);

        view->showSettings (true);
        ok = save (*view, folder, "editor-6-settings") && ok;
        view->showSettings (false);

        // What the split runner says last when the helper reports success.
        const auto now = session.segmentation();
        const int regions = now != nullptr ? now->count (tv::Label::ESS) + now->count (tv::Label::BREATH) : 0;
        view->setStatus ("Split done: " + juce::String (regions) + " clips");
        view->splitFinished (true);
        ok = save (*view, folder, "editor-7-done") && ok;
        view->doneOverlay.setVisible (false);

        view->setSize (tv::MainView::maxWidth, tv::MainView::maxHeight);
        view->timerCallback();
        ok = save (*view, folder, "editor-8-largest") && ok;

        view.reset();
        pump();
    }
    home.deleteRecursively();
    return ok ? 0 : 1;
}
