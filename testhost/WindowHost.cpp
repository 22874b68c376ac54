#include "WindowHost.h"

#include "EffectInstance.h"
#include "RecordingCollection.h"
#include "X11Host.h"

#include "engine/Session.h"
#include "plugin/TV_Describe.h"
#include "tools/io/Paths.h"
#include "tools/io/StagedFiles.h"
#include "tools/io/Take.h"
#include "tools/io/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tv::testhost
{

const char* const scriptHelp =
    "Script commands, one a line (# starts a comment). Points are in the plug-in's\n"
    "view, which lies below the host's strip (40 pixels high): a point at y in a\n"
    "picture of the window is at y - 40 in the view. A negative coordinate counts\n"
    "from the view's right or bottom edge (-1 is the last pixel), so a point keeps\n"
    "its place beside controls that follow an edge.\n"
    "  click X Y              left click\n"
    "  drag X1 Y1 X2 Y2       press at the first point, move to the second, release\n"
    "  move X Y               move the pointer\n"
    "  key NAME               press and release a key (X names: space, Escape, Return, Down, a)\n"
    "  analyze | preview | render | stop\n"
    "                         the host's own buttons (a pass asked for while another\n"
    "                         runs fails the script: idle first)\n"
    "  idle                   wait until no pass runs or is asked for and the editor\n"
    "                         has taken every event (at most two minutes)\n"
    "  sleep MS               let the window run for a while\n"
    "  shot FILE.png          a picture of the whole window\n"
    "  expect-size W H        fail unless the plug-in's view is W by H\n"
    "  quit                   close the window and end\n"
    "A click, and the start of a drag, must lie in the view. The whole script is\n"
    "checked before the window opens.\n";

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int stripHeight = 40;
constexpr int passWindow = 8192;      // samples per window of an analysis or render pass
constexpr int previewWindow = 1024;   // a preview runs in real time, in small windows

// Colours of the host's strip (0xRRGGBB on a TrueColor visual).
constexpr unsigned long stripBackground = 0x2b2d31, stripLine = 0x45474d, buttonFace = 0x3b3e44,
                        buttonBusy = 0x6b5a2e, textBright = 0xe8e8e8, textDim = 0x9a9ca2;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

juce::String timeText (double seconds)
{
    const int minutes = (int) (seconds / 60.0);
    return juce::String (minutes) + ":" + juce::String (seconds - minutes * 60.0, 3).paddedLeft ('0', 6);
}

//==============================================================================
// One line of a script.
struct Step
{
    int line = 0;
    juce::StringArray words;
};

// A whole number from low to high, written as digits with at most one minus
// sign before them.
std::optional<int> numberIn (const juce::String& word, int low, int high)
{
    const auto digits = word.startsWithChar ('-') ? word.substring (1) : word;
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;
    const int v = word.getIntValue();
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

// Why a step cannot be run as it is written, or empty when it can: the
// command's name, how many words follow it and what they are. Checked for the
// whole script before the window opens, so that a mistake on a late line does
// not end a run half-way.
juce::String stepError (const Step& step)
{
    // The X protocol's coordinates are 16-bit; a sleep is at most a day.
    constexpr int coordinateLimit = 32767, sleepLimit = 86400000;
    struct Command
    {
        const char* name;
        int arguments;
        const char* usage;
    };
    static const Command commands[] = {
        { "click", 2, "two numbers, X Y" },
        { "drag", 4, "four numbers, X1 Y1 X2 Y2" },
        { "move", 2, "two numbers, X Y" },
        { "key", 1, "one key name (such as space, Escape, Return, Down, a)" },
        { "analyze", 0, "no arguments" },
        { "preview", 0, "no arguments" },
        { "render", 0, "no arguments" },
        { "stop", 0, "no arguments" },
        { "idle", 0, "no arguments" },
        { "sleep", 1, "one number of milliseconds, 0 to 86400000" },
        { "shot", 1, "one file name" },
        { "expect-size", 2, "two numbers, W H" },
        { "quit", 0, "no arguments" },
    };
    const auto& words = step.words;
    const auto* command = std::find_if (std::begin (commands), std::end (commands),
                                        [&] (const Command& c) { return words[0] == c.name; });
    if (command == std::end (commands))
        return "not a command (see talvero-host window --help)";
    const auto usage = words[0] + " takes " + command->usage;
    if (words.size() != command->arguments + 1)
        return usage;

    const auto name = words[0];
    for (int i = 1; i < words.size(); ++i)
    {
        const auto& word = words[i];
        if (name == "click" || name == "drag" || name == "move")
        {
            if (! numberIn (word, -coordinateLimit, coordinateLimit))
                return usage + " (whole numbers from -" + juce::String (coordinateLimit) + " to " + juce::String (coordinateLimit) + ")";
        }
        else if (name == "expect-size")
        {
            if (! numberIn (word, 1, coordinateLimit))
                return usage + " (whole numbers from 1 to " + juce::String (coordinateLimit) + ")";
        }
        else if (name == "sleep")
        {
            if (! numberIn (word, 0, sleepLimit))
                return usage;
        }
        else if (name == "key")
        {
            if (XStringToKeysym (word.toRawUTF8()) == NoSymbol)
                return "no key is called " + word + " (X key names: space, Escape, Return, Down, a)";
        }
        else if (name == "shot" && word.isEmpty())
        {
            return usage;
        }
    }
    return {};
}

juce::String readScript (const juce::File& file, std::vector<Step>& steps)
{
    if (! file.existsAsFile())
        return "Cannot find the script " + file.getFullPathName();
    juce::StringArray lines;
    file.readLines (lines);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto text = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (text.isEmpty())
            continue;
        Step step;
        step.line = i + 1;
        step.words.addTokens (text, " \t", "\"");
        step.words.removeEmptyStrings();
        step.words.trim();
        for (auto& w : step.words)
            w = w.unquoted();
        if (const auto error = stepError (step); error.isNotEmpty())
            return "script " + juce::String (step.line) + ": " + step.words.joinIntoString (" ") + ": " + error;
        steps.push_back (step);
    }
    return {};
}

//==============================================================================
class Host
{
public:
    Host (const WindowOptions& o, std::ostream& stream) : options (o), out (stream) {}

    int run()
    {
        // Before anything opens the display: Xlib's threads and a quiet error
        // handler, which the plug-in's toolkit leaves to its host.
        installQuietXErrorHandler();
        juce::ScopedJuceInitialiser_GUI juce;

        if (! loadTake() || ! readSteps() || ! openDisplay())
            return 1;

        // The split helper, asked where the selection lies, answers as the DAW
        // would: the whole take, on a track named after it.
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("in", 0);
        answer->setProperty ("out", (juce::int64) selection.length);
        answer->setProperty ("session", "talvero-host");
        answer->setProperty ("track", name);
        ::setenv ("TALVEX_PTSL_SELECTION", juce::JSON::toString (juce::var (answer), true).toRawUTF8(), 1);

        if (! createPlugin())
            return 1;
        openWindow();
        printIntro();

        worker = std::thread ([this] { runJobs(); });
        while (! quitting)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            handleWindowEvents();
            startRequestedAnalysis();
            takeNews();
            if (! steps.empty())
                runScript();
            if (stripDirty)
                drawStrip();
        }

        shutDown();
        return exitCode;
    }

private:
    //--- The take -------------------------------------------------------------
    bool loadTake()
    {
        juce::String error, warning;
        auto reader = tv::io::openTake (options.input, options.input.getFullPathName(), error, warning);
        if (reader == nullptr)
            return fail (error);
        if (warning.isNotEmpty())
            std::cerr << "talvero-host: warning: " << warning << "\n";
        if (reader->numChannels < 1 || reader->lengthInSamples < 1 || ! (reader->sampleRate > 0.0))
            return fail ("The take holds no audio.");
        // The whole take is held in memory for the passes: one that no capture
        // can take is refused with the session's words before it is loaded,
        // not loaded (gigabytes for a concert) only for CAPTURE to refuse it.
        if (const auto limit = tv::captureLimit (reader->sampleRate, (int) reader->numChannels);
            reader->lengthInSamples > limit)
            return fail (options.input.getFullPathName() + ": " + tv::captureTooLongText (limit, reader->sampleRate));

        name = options.input == juce::File() ? juce::String ("demo") : options.input.getFileNameWithoutExtension();
        sampleRate = reader->sampleRate;
        try
        {
            audio.assign ((size_t) reader->numChannels, std::vector<float> ((size_t) reader->lengthInSamples));
        }
        catch (const std::bad_alloc&)
        {
            return fail ("Not enough memory for the take.");
        }

        std::vector<float*> pointers;
        for (auto& channel : audio)
            pointers.push_back (channel.data());
        for (int64_t pos = 0; pos < reader->lengthInSamples; pos += passWindow)
        {
            const int n = (int) std::min<int64_t> (passWindow, reader->lengthInSamples - pos);
            std::vector<float*> at;
            for (auto* p : pointers)
                at.push_back (p + pos);
            if (! reader->read (at.data(), (int) at.size(), pos, n))
                return fail ("Cannot read the take.");
        }
        // As the main job: samples that are not numbers are refused, not
        // handed to the plug-in and rendered into the stems.
        if (reader->nonFiniteSamples() > 0)
            return fail (tv::wav::nonFiniteText (options.input.getFullPathName(), reader->nonFiniteSamples(),
                                                 reader->firstNonFiniteFrame(), reader->sampleRate));

        for (auto& channel : audio)
            selection.channels.push_back (channel.data());
        selection.length = (int64_t) audio[0].size();

        folder = options.outputFolder != juce::File()
                     ? options.outputFolder
                     : tv::io::childNamed (juce::File::getCurrentWorkingDirectory().getChildFile ("talvero-out"), name);
        return true;
    }

    juce::String selectionText() const
    {
        const auto channels = audio.size();
        return name + "  " + timeText ((double) selection.length / sampleRate) + "  " + juce::String (sampleRate / 1000.0, 1)
             + " kHz  " + (channels == 1 ? juce::String ("mono") : channels == 2 ? juce::String ("stereo") : juce::String ((int) channels) + " ch");
    }

    bool readSteps()
    {
        if (options.script == juce::File())
            return true;
        if (const auto error = readScript (options.script, steps); error.isNotEmpty())
            return fail (error);
        return true;
    }

    //--- The plug-in ------------------------------------------------------------
    bool createPlugin()
    {
        if (const auto result = AAXRegisterPlugIn (&collection); result != AAX_SUCCESS || collection.effect() == nullptr)
            return fail ("The plug-in did not register (code " + juce::String (result) + ").");

        EffectInstance::Options hostOptions;
        hostOptions.sampleRate = (float) sampleRate;
        hostOptions.echo = EchoMode::otherThread;   // as a DAW answers automation
        hostOptions.automationCall = [this] (const std::string& call) { automationCalled (call); };
        hostOptions.keepRecords = false;   // both are watched above; records would grow for hours
        hostOptions.viewSizeRequest = [this] (AAX_Point size) { resizeView ((int) size.horz, (int) size.vert); };
        instance = std::make_unique<EffectInstance> (*collection.effect(), hostOptions);
        if (const auto result = instance->create(); result != AAX_SUCCESS)
            return fail ("The plug-in's components did not initialise (code " + juce::String (result) + ").");
        return true;
    }

    void automationCalled (const std::string& call)
    {
        // "set <id> <value>": printed once the host has answered it.
        if (call.rfind ("set ", 0) != 0)
            return;
        std::lock_guard<std::mutex> lock (newsMutex);
        writes.push_back (juce::String (call).fromFirstOccurrenceOf ("set ", false, false).upToFirstOccurrenceOf (" ", false, false));
    }

    //--- The window -------------------------------------------------------------
    bool openDisplay()
    {
        x = std::make_unique<X11Connection>();
        if (! x->isOpen())
            return fail ("Cannot open the X display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", "(DISPLAY is not set)"));
        return true;
    }

    void openWindow()
    {
        // The host makes its AudioSuite window at the view size the plug-in
        // reports, hands the plug-in its view, then asks again: an editor that
        // remembers another size has it now.
        AAX_Point size (640.0f, 960.0f);
        if (auto* gui = instance->effectGUI())
            gui->GetViewSize (&size);
        viewWidth = (int) size.horz;
        viewHeight = (int) size.vert;
        top = x->createTopLevel (viewWidth, viewHeight + stripHeight, "TALVERO - AudioSuite - " + name.toStdString());
        x->watchCloseRequests (top);
        view = x->createChild (top, 0, stripHeight, viewWidth, viewHeight);
        auto* d = static_cast<Display*> (x->nativeDisplay());
        gc = XCreateGC (d, top, 0, nullptr);
        x->sync();

        instance->openWindow (AAX_eViewContainer_Type_NSView, reinterpret_cast<void*> ((uintptr_t) view));
        if (auto* gui = instance->effectGUI(); gui != nullptr && gui->GetViewSize (&size) == AAX_SUCCESS)
            resizeView ((int) size.horz, (int) size.vert);
        x->flush();
        stripDirty = true;
    }

    void resizeView (int width, int height)
    {
        if (width < 1 || height < 1 || (width == viewWidth && height == viewHeight) || x == nullptr || view == 0)
            return;
        viewWidth = width;
        viewHeight = height;
        x->fixSize (top, viewWidth, viewHeight + stripHeight);
        x->resizeWindow (top, viewWidth, viewHeight + stripHeight);
        x->resizeWindow (view, viewWidth, viewHeight);
        x->flush();
        stripDirty = true;
    }

    bool editorShowing()
    {
        auto* d = static_cast<Display*> (x->nativeDisplay());
        for (auto child : x->childrenOf (view))
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (d, child, &attributes) != 0 && attributes.map_state == IsViewable)
                return true;
        }
        return false;
    }

    //--- The host's strip -------------------------------------------------------
    struct Button
    {
        const char* label;
        int x;
        int width;
    };

    std::vector<Button> buttons() const
    {
        return { { "ANALYZE", 150, 84 }, { previewing ? "STOP" : "PREVIEW", 242, 84 }, { "RENDER", 334, 84 } };
    }

    void drawStrip()
    {
        stripDirty = false;
        auto* d = static_cast<Display*> (x->nativeDisplay());
        auto text = [&] (int tx, int ty, unsigned long colour, const juce::String& s) {
            XSetForeground (d, gc, colour);
            const std::string bytes = s.toStdString();
            XDrawString (d, top, gc, tx, ty, bytes.data(), (int) bytes.size());
        };

        XSetForeground (d, gc, stripBackground);
        XFillRectangle (d, top, gc, 0, 0, (unsigned) viewWidth, stripHeight);
        XSetForeground (d, gc, stripLine);
        XDrawLine (d, top, gc, 0, stripHeight - 1, viewWidth, stripHeight - 1);
        text (12, 18, textBright, "TALVERO");
        text (12, 32, textDim, "AudioSuite");

        for (const auto& b : buttons())
        {
            const bool active = busy.load() && ((juce::String (b.label) == "ANALYZE" && busyWith == "analysis")
                                                || (juce::String (b.label) == "RENDER" && busyWith == "render")
                                                || (juce::String (b.label) == "STOP"));
            XSetForeground (d, gc, active ? buttonBusy : buttonFace);
            XFillRectangle (d, top, gc, b.x, 8, (unsigned) b.width, 24);
            XSetForeground (d, gc, stripLine);
            XDrawRectangle (d, top, gc, b.x, 8, (unsigned) b.width, 24);
            const int labelWidth = 6 * (int) std::strlen (b.label);
            text (b.x + (b.width - labelWidth) / 2, 24, textBright, b.label);
        }

        // Right of the buttons: the selection, and under it what the host did last.
        const int textX = 440;
        const int room = std::max (0, (viewWidth - textX - 12) / 6);
        text (textX, 18, textDim, ("Selection: " + selectionText()).substring (0, room));
        text (textX, 32, textBright, status.substring (0, room));
        x->flush();
    }

    void setStatus (const juce::String& text)
    {
        status = text;
        stripDirty = true;
    }

    void pressStripButton (int px, int py)
    {
        if (py < 8 || py >= 32)
            return;
        for (const auto& b : buttons())
            if (px >= b.x && px < b.x + b.width)
            {
                const juce::String label (b.label);
                if (label == "ANALYZE")
                    analyze();
                else if (label == "RENDER")
                    render();
                else
                    preview();
            }
    }

    void handleWindowEvents()
    {
        auto* d = static_cast<Display*> (x->nativeDisplay());
        while (XPending (d) > 0)
        {
            XEvent event;
            XNextEvent (d, &event);
            if (event.type == Expose && event.xexpose.window == top && event.xexpose.count == 0)
                stripDirty = true;
            else if (event.type == ButtonPress && event.xbutton.window == top && event.xbutton.button == Button1)
                pressStripButton (event.xbutton.x, event.xbutton.y);
            else if (event.type == ClientMessage && (unsigned long) event.xclient.data.l[0] == x->closeRequestAtom())
            {
                // A script that the user's close cut short did not run: the
                // run fails, at the line it had reached.
                if (nextStep < steps.size())
                    scriptFailed (steps[nextStep], "the window was closed");
                quitting = true;
            }
        }
    }

    //--- Passes -----------------------------------------------------------------
    // The host's AudioSuite engine: one pass at a time on a thread of its own.
    void runJobs()
    {
        std::unique_lock<std::mutex> lock (jobMutex);
        for (;;)
        {
            // A pass asked for before the end still runs, as one already
            // running does: what the user asked for is done and told.
            jobWake.wait (lock, [this] { return stopping || ! jobs.empty(); });
            if (jobs.empty())
                return;
            auto job = std::move (jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            busy.store (false);
            lock.lock();
        }
    }

    // Starts a pass unless one runs; false when busy.
    bool startPass (const juce::String& what, std::function<void()> pass)
    {
        if (busy.load())
            return false;
        busy.store (true);
        busyWith = what;
        {
            std::lock_guard<std::mutex> lock (jobMutex);
            jobs.push_back (std::move (pass));
        }
        jobWake.notify_all();
        stripDirty = true;
        return true;
    }

    void news (const juce::String& text)
    {
        std::lock_guard<std::mutex> lock (newsMutex);
        messages.push_back (text);
    }

    void analysisPass (bool requested)
    {
        const auto started = Clock::now();
        const auto result = requested ? instance->runRequestedAnalysis (selection, passWindow)
                                      : instance->analyze (selection, passWindow);
        if (result == AAX_SUCCESS)
            news ("Analysis pass" + juce::String (requested ? " (asked for by CAPTURE)" : "") + ": "
                  + timeText ((double) selection.length / sampleRate) + " in " + juce::String (secondsSince (started), 2) + " s");
        else
            news ("Analysis pass failed (code " + juce::String (result) + ")");
    }

    void startRequestedAnalysis()
    {
        if (instance->pendingAnalysisRequests() > 0 && ! busy.load())
            startPass ("analysis", [this] { analysisPass (true); });
    }

    // analyze, render and preview: false when another pass runs and this one
    // did not start.
    bool analyze()
    {
        if (startPass ("analysis", [this] { analysisPass (false); }))
            return true;
        setStatus ("Busy: wait for the pass to end.");
        return false;
    }

    juce::String stemName()
    {
        juce::String text = "?";
        AAX_CString value;
        if (instance->parameters().GetParameterValueString ("Output", &value, 16) == AAX_SUCCESS)
            text = value.Get();
        return text.toUpperCase();
    }

    bool render()
    {
        const auto stem = stemName();
        const auto file = tv::io::childNamed (folder, name + "_" + stem + "_render.wav");
        const bool started = startPass ("render", [this, stem, file] {
            if (! folder.createDirectory().wasOk())
            {
                news ("Cannot create the folder " + folder.getFullPathName());
                return;
            }
            // The stem is written under a temporary name and placed only when
            // whole: a previous render is replaced then, anything else of its
            // name (a folder, a named pipe) is left alone. Every write and the
            // close are checked: a stem that lost its last bytes (a full disk)
            // must not become the file.
            tv::io::StagedFiles staged;
            const auto temporary = staged.stage (file);
            tv::wav::Writer writer (temporary, { sampleRate, (int) audio.size(), 32, true });
            if (! writer.isOpen())
            {
                news ("Cannot write " + file.getFullPathName());
                return;
            }

            bool written = true;
            int64_t renderedSamples = 0;
            Selection streamed { (int) audio.size(), selection.length, [this] (int64_t start, int n, float* const* dest) {
                                    for (size_t c = 0; c < audio.size(); ++c)
                                        std::copy_n (audio[c].data() + start, n, dest[c]);
                                } };
            const auto result = instance->render (streamed, (int) audio.size(), passWindow,
                                                  [&] (int64_t, int n, const float* const* rendered) {
                                                      written = writer.writeFloats (rendered, n) && written;
                                                      renderedSamples += n;
                                                  });
            written = writer.close() && written;
            // Only a pass that rendered the whole selection becomes the file.
            juce::String error;
            if (result != AAX_SUCCESS)
                news ("Render failed (code " + juce::String (result) + ")");
            else if (renderedSamples != selection.length)
                news ("Render failed: the pass rendered " + juce::String (renderedSamples) + " of the selection's "
                      + juce::String (selection.length) + " samples");
            else if (! written)
                news ("Render failed: cannot write " + file.getFullPathName());
            else if (! staged.placeAll (error))
                news ("Render failed: " + error);
            else
                news ("Rendered " + stem + " to " + file.getFullPathName());
        });
        if (! started)
            setStatus ("Busy: wait for the pass to end.");
        return started;
    }

    bool preview()
    {
        if (previewing)
        {
            // Also heard by a preview whose pass has not yet begun (a stop
            // before its first window would be lost, and the take played).
            previewStopAsked.store (true);
            instance->stopPass();
            return true;
        }
        const auto stem = stemName();
        previewStopAsked.store (false);
        const bool started = startPass ("preview", [this, stem] {
            // The preview plays in real time: each window is handed over when
            // its time has come, so the editor's playhead follows the preview.
            // This host has no audio output of its own; the editor's PLAY does.
            const auto begun = Clock::now();
            Selection paced { (int) audio.size(), selection.length, [this, begun] (int64_t start, int n, float* const* dest) {
                                 if (previewStopAsked.load())
                                     instance->stopPass();
                                 const auto due = begun + std::chrono::duration<double> ((double) start / sampleRate);
                                 std::this_thread::sleep_until (std::chrono::time_point_cast<Clock::duration> (due));
                                 for (size_t c = 0; c < audio.size(); ++c)
                                     std::copy_n (audio[c].data() + start, n, dest[c]);
                             } };
            instance->notifyPreview (1);
            const auto result = instance->render (paced, (int) audio.size(), previewWindow, {});
            instance->notifyPreview (0);
            news (result == AAX_SUCCESS ? "Preview of " + stem + " ended" : "Preview failed (code " + juce::String (result) + ")");
        });
        if (started)
        {
            previewing = true;
            setStatus ("Previewing " + stem + " (the playhead follows; this host plays no sound)");
        }
        else
        {
            setStatus ("Busy: wait for the pass to end.");
        }
        return started;
    }

    void takeNews()
    {
        std::vector<juce::String> texts;
        std::vector<juce::String> written;
        {
            std::lock_guard<std::mutex> lock (newsMutex);
            texts.swap (messages);
            written.swap (writes);
        }

        if (! written.empty())
            instance->flushParameterEchoes();
        for (const auto& id : written)
        {
            AAX_CString value;
            instance->parameters().GetParameterValueString (id.toRawUTF8(), &value, 32);
            texts.push_back ("Host parameter " + id + " = " + juce::String (value.Get()).trim());
        }

        // The preview is over once its pass is, also when another pass (an
        // analysis CAPTURE asked for meanwhile) has started in its place: STOP
        // must never end that one.
        if (previewing && ! (busy.load() && busyWith == "preview"))
        {
            previewing = false;
            stripDirty = true;
        }

        for (const auto& t : texts)
        {
            out << t << std::endl;
            setStatus (t);
        }
    }

    //--- Script -----------------------------------------------------------------
    bool idle()
    {
        if (busy.load() || instance->pendingAnalysisRequests() > 0 || ! editorShowing())
            return false;
        std::lock_guard<std::mutex> lock (newsMutex);
        return messages.empty() && writes.empty();
    }

    int coordinate (const juce::String& word, int extent) const
    {
        const int v = word.getIntValue();
        return v < 0 ? extent + v : v;
    }

    // Where a button press at a point of the view lands: nowhere but in the
    // view, where the plug-in's editor is.
    std::optional<juce::String> outsideView (int px, int py) const
    {
        if (px >= 0 && px < viewWidth && py >= 0 && py < viewHeight)
            return std::nullopt;
        return "the point " + juce::String (px) + " " + juce::String (py) + " lies outside the view (" + juce::String (viewWidth)
             + " by " + juce::String (viewHeight) + ")";
    }

    // Runs the script's steps while they can go on at once; a step that waits
    // (for the host, the editor or time) returns and is looked at again next round.
    void runScript()
    {
        while (nextStep < steps.size() && ! quitting)
        {
            if (Clock::now() < resumeAt)
                return;

            const auto& step = steps[nextStep];
            const auto command = step.words[0];

            if (! waitingSince.has_value())
                waitingSince = Clock::now();

            if (command == "idle")
            {
                if (! idle())
                {
                    settling = false;
                    if (secondsSince (*waitingSince) > 120.0)
                        return scriptFailed (step, "the host did not become idle within two minutes");
                    return;
                }
                // Let what the last pass or input caused reach the screen.
                if (! settling)
                {
                    settling = true;
                    resumeAt = Clock::now() + std::chrono::milliseconds (400);
                    return;
                }
            }
            else if (command == "sleep")
            {
                if (! settling)
                {
                    settling = true;
                    resumeAt = Clock::now() + std::chrono::milliseconds (std::max (0, step.words[1].getIntValue()));
                    return;
                }
            }
            else if (command == "click")
            {
                const int px = coordinate (step.words[1], viewWidth), py = coordinate (step.words[2], viewHeight);
                if (const auto outside = outsideView (px, py); outside && ! inputQueued)
                    return scriptFailed (step, *outside);
                input ({ { [=] { return x->moveTo (view, px, py); }, 60 },
                         { [=] { return x->button (true); }, 120 },
                         { [=] { return x->button (false); }, 60 } });
            }
            else if (command == "move")
            {
                const int px = coordinate (step.words[1], viewWidth), py = coordinate (step.words[2], viewHeight);
                input ({ { [=] { return x->moveTo (view, px, py); }, 60 } });
            }
            else if (command == "drag")
            {
                const int x1 = coordinate (step.words[1], viewWidth), y1 = coordinate (step.words[2], viewHeight);
                const int x2 = coordinate (step.words[3], viewWidth), y2 = coordinate (step.words[4], viewHeight);
                // The drag may end anywhere (a resize corner drawn past the view).
                if (const auto outside = outsideView (x1, y1); outside && ! inputQueued)
                    return scriptFailed (step, *outside);
                std::vector<Input> actions { { [=] { return x->moveTo (view, x1, y1); }, 60 },
                                             { [=] { return x->button (true); }, 120 } };
                for (int i = 1; i <= 12; ++i)
                    actions.push_back ({ [=] { return x->moveTo (view, x1 + (x2 - x1) * i / 12, y1 + (y2 - y1) * i / 12); }, 30 });
                actions.push_back ({ [=] { return x->button (false); }, 60 });
                input (actions);
            }
            else if (command == "key")
            {
                const auto keyName = step.words[1].toStdString();
                input ({ { [=] { return x->key (keyName); }, 60 } });
            }
            else if (command == "analyze" || command == "render" || (command == "preview" && ! previewing))
            {
                // A pass asked for while another runs does not start: the
                // script says so rather than going on as if it had.
                const auto running = busyWith;
                if (! (command == "analyze" ? analyze() : command == "render" ? render() : preview()))
                    return scriptFailed (step, "the " + running + " pass runs (idle waits for it to end)");
            }
            else if (command == "stop")
            {
                if (previewing)
                    preview();
            }
            else if (command == "preview")
            {
                // Already previewing.
            }
            else if (command == "shot")
            {
                if (! settling)
                {
                    settling = true;   // pending repaints first
                    resumeAt = Clock::now() + std::chrono::milliseconds (150);
                    return;
                }
                if (const auto error = savePicture (tv::io::argumentPath (step.words[1])); error.isNotEmpty())
                    return scriptFailed (step, error);
            }
            else if (command == "expect-size")
            {
                if (viewWidth != step.words[1].getIntValue() || viewHeight != step.words[2].getIntValue())
                    return scriptFailed (step, "the view is " + juce::String (viewWidth) + " by " + juce::String (viewHeight));
            }
            else if (command == "quit")
                quitting = true;
            else
                return scriptFailed (step, "not a command (see talvero-host window --help)");

            if (! pendingInput.empty())
            {
                // Synthetic input goes out one event at a time, paced as a
                // hand would: a button is held for a moment, so that what polls
                // the mouse (a popup menu) sees it down.
                const auto next = pendingInput.front();
                pendingInput.pop_front();
                if (! next.send())
                    return scriptFailed (step, "the display offers no synthetic input (XTEST)");
                resumeAt = Clock::now() + std::chrono::milliseconds (next.pauseMs);
                return;
            }

            out << "script " << step.line << ": " << step.words.joinIntoString (" ") << std::endl;
            ++nextStep;
            settling = false;
            waitingSince.reset();
            inputQueued = false;
        }

        if (nextStep >= steps.size() && ! quitting)
        {
            // Done without quit: the user may go on.
            steps.clear();
            out << "The script has ended; the window stays open until it is closed." << std::endl;
        }
    }

    // A synthetic event and the pause after it.
    struct Input
    {
        std::function<bool()> send;
        int pauseMs = 0;
    };

    void input (std::vector<Input> actions)
    {
        if (inputQueued)
            return;
        inputQueued = true;
        pendingInput.assign (actions.begin(), actions.end());
    }

    void scriptFailed (const Step& step, const juce::String& why)
    {
        out << "script " << step.line << ": " << step.words.joinIntoString (" ") << ": " << why << std::endl;
        exitCode = 1;
        quitting = true;
    }

    // Writes a picture of the window to file; the reason when it cannot. The
    // picture is placed only when whole: a previous one is replaced then,
    // anything else of its name (a folder, a named pipe) is left alone.
    juce::String savePicture (const juce::File& file)
    {
        x->sync();
        const auto picture = x->capture (top);
        if (picture.width <= 0)
            return "cannot take the picture";
        juce::Image image (juce::Image::RGB, picture.width, picture.height, false);
        {
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int py = 0; py < picture.height; ++py)
                for (int px = 0; px < picture.width; ++px)
                    pixels.setPixelColour (px, py, juce::Colour ((juce::uint32) (0xff000000u | picture.at (px, py))));
        }
        file.getParentDirectory().createDirectory();
        tv::io::StagedFiles staged;
        const auto temporary = staged.stage (file);
        bool written = false;
        {
            juce::FileOutputStream stream (temporary);
            juce::PNGImageFormat png;
            written = stream.openedOk() && png.writeImageToStream (image, stream);
            stream.flush();
            written = written && stream.getStatus().wasOk();
        }
        if (! written)
            return "cannot write the picture";
        if (juce::String error; ! staged.placeAll (error))
            return error;
        out << "Picture: " << file.getFullPathName() << " (" << picture.width << " x " << picture.height << ")" << std::endl;
        return {};
    }

    //--- Start and end ----------------------------------------------------------
    void printIntro()
    {
        out << "TALVERO in the test host's AudioSuite window" << std::endl
            << "Selection: " << selectionText() << std::endl
            << "Press CAPTURE in the editor (the host runs the analysis pass it asks for), teach ranges on the" << std::endl
            << "waveform, choose RENDER OUTPUT, then PREVIEW or RENDER in the host's strip. Renders go to" << std::endl
            << folder.getFullPathName() << ". Close the window to end." << std::endl;
    }

    void shutDown()
    {
        // A preview ends at once: one that has not begun is dropped, and one
        // under way is stopped.
        bool dropped = false;
        {
            std::lock_guard<std::mutex> lock (jobMutex);
            if (previewing && ! jobs.empty())
            {
                jobs.clear();
                dropped = true;
            }
            stopping = true;
        }
        if (dropped)
            busy.store (false);
        jobWake.notify_all();
        if (previewing)
            preview();   // stops it
        if (worker.joinable())
            worker.join();
        takeNews();   // what the last pass told

        // The host closes its window first, then lets go of the instance.
        instance->closeWindow();
        instance.reset();
        auto* d = static_cast<Display*> (x->nativeDisplay());
        XFreeGC (d, gc);
        x->destroyWindow (top);
        x->sync();
    }

    bool fail (const juce::String& why)
    {
        out << "talvero-host: " << why << std::endl;
        exitCode = 1;
        return false;
    }

    const WindowOptions options;
    std::ostream& out;
    int exitCode = 0;
    bool quitting = false;

    // The selection.
    juce::String name;
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> audio;
    AudioRef selection;
    juce::File folder;

    // The plug-in.
    RecordingCollection collection;
    std::unique_ptr<EffectInstance> instance;

    // The window.
    std::unique_ptr<X11Connection> x;
    unsigned long top = 0, view = 0;
    GC gc = nullptr;
    int viewWidth = 960, viewHeight = 640;
    juce::String status;
    bool stripDirty = true;
    bool previewing = false;
    std::atomic<bool> previewStopAsked { false };

    // The passes.
    std::thread worker;
    std::mutex jobMutex;
    std::condition_variable jobWake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::atomic<bool> busy { false };
    juce::String busyWith;
    std::mutex newsMutex;
    std::vector<juce::String> messages;
    std::vector<juce::String> writes;

    // The script.
    std::vector<Step> steps;
    size_t nextStep = 0;
    Clock::time_point resumeAt {};
    std::optional<Clock::time_point> waitingSince;
    bool settling = false;
    bool inputQueued = false;
    std::deque<Input> pendingInput;
};
} // namespace

//==============================================================================
juce::String parseWindowArguments (const juce::StringArray& args, WindowOptions& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-o" || a == "--output" || a == "--script")
        {
            if (i + 1 >= args.size())
                return a + (a == "--script" ? " needs a file" : " needs a folder");
            (a == "--script" ? options.script : options.outputFolder) = tv::io::argumentPath (args[++i]);
            continue;
        }
        if (a.startsWith ("-"))
            return "Unknown option " + a;
        if (options.input != juce::File())
            return "Only one input file, please (" + a + ")";
        options.input = tv::io::argumentPath (a);
    }
    return {};
}

int runWindowHost (const WindowOptions& options, std::ostream& out)
{
    Host host (options, out);
    return host.run();
}

} // namespace tv::testhost
