// The test host with a window, driven by a script as a user would drive it:
// real X input into the embedded editor, the host answering CAPTURE with an
// analysis pass, the output stem written through to the host parameter and
// rendered, the window following the editor to its largest size, and pictures
// of the whole window.

#include "support/PrivateDisplay.h"   // first: the display exists before JUCE opens it

#include "editor/EditorTestSupport.h"
#include "support/FileSizeLimit.h"
#include "testhost/WindowHost.h"
#include "tools/io/StagedFiles.h"
#include "tools/io/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::Rectangle<int> pictureSize (const juce::File& file)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    return image.isValid() ? image.getBounds() : juce::Rectangle<int>();
}

struct ScriptRun
{
    int exitCode = -1;
    std::string log;
};

// Runs the window host on the take (the demo take when none) with the script's
// text, in `work`: the pictures go there and the renders into work/renders.
ScriptRun runScript (const juce::File& work, const juce::String& text, const juce::File& take = {})
{
    const auto script = work.getChildFile ("script.txt");
    EXPECT_TRUE (script.replaceWithText (text));
    tv::testhost::WindowOptions options;
    options.input = take;
    options.script = script;
    options.outputFolder = work.getChildFile ("renders");
    std::ostringstream out;
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    work.setAsCurrentWorkingDirectory();
    ScriptRun run;
    run.exitCode = tv::testhost::runWindowHost (options, out);
    previous.setAsCurrentWorkingDirectory();
    run.log = out.str();
    return run;
}
} // namespace

TEST (WindowHost, AScriptedSessionCapturesChoosesAStemRendersAndResizes)
{
    tvtest::TempHome home;   // the editor opens at its default size
    const auto work = home.folder.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory().wasOk());

    const auto [exitCode, log] = runScript (work, "idle\n"
                                                  "shot open.png\n"
                                                  "click -394 -46          # CAPTURE\n"
                                                  "idle\n"
                                                  "click 256 -46           # RENDER OUTPUT: ESS\n"
                                                  "idle\n"
                                                  "render\n"
                                                  "idle\n"
                                                  "drag -8 -8 2392 1492    # the resize corner, to the largest size\n"
                                                  "idle\n"
                                                  "expect-size 2400 1500\n"
                                                  "shot largest.png\n"
                                                  "quit\n");
    SCOPED_TRACE (log);

    EXPECT_EQ (exitCode, 0);
    EXPECT_NE (log.find ("Analysis pass (asked for by CAPTURE): 0:10.000"), std::string::npos);
    EXPECT_NE (log.find ("Host parameter Output = Ess"), std::string::npos);
    EXPECT_NE (log.find ("Rendered ESS to"), std::string::npos);

    // The window: the strip above the view, at the opening and the largest size.
    EXPECT_EQ (pictureSize (work.getChildFile ("open.png")), juce::Rectangle<int> (0, 0, 960, 680));
    EXPECT_EQ (pictureSize (work.getChildFile ("largest.png")), juce::Rectangle<int> (0, 0, 2400, 1540));

    // The rendered ESS stem: the take's length, silent outside the ESS regions
    // and not silent everywhere.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (work.getChildFile ("renders").getChildFile ("demo_ESS_render.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 480000);
    juce::AudioBuffer<float> stem (1, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&stem, 0, stem.getNumSamples(), 0, true, false));
    EXPECT_GT (stem.getMagnitude (0, 0, stem.getNumSamples()), 0.01f);
    EXPECT_LT (stem.getRMSLevel (0, 0, stem.getNumSamples()), 0.05f);
}

TEST (WindowHost, AScriptStepThatCannotBeDoneFailsTheRun)
{
    tvtest::TempHome home;
    const auto script = home.folder.getChildFile ("bad.txt");
    ASSERT_TRUE (script.replaceWithText ("idle\nexpect-size 1 1\nquit\n"));
    tv::testhost::WindowOptions options;
    options.script = script;
    options.outputFolder = home.folder.getChildFile ("renders");
    std::ostringstream out;
    EXPECT_EQ (tv::testhost::runWindowHost (options, out), 1);
    EXPECT_NE (out.str().find ("script 2: expect-size 1 1: the view is 960 by 640"), std::string::npos) << out.str();

    ASSERT_TRUE (script.replaceWithText ("jump 3\n"));
    std::ostringstream unknown;
    EXPECT_EQ (tv::testhost::runWindowHost (options, unknown), 1);
    EXPECT_NE (unknown.str().find ("script 1: jump 3: not a command"), std::string::npos) << unknown.str();
}

// RENDER on a full disk: the host's strip says the render failed and leaves no
// file, even when only the last bytes of the stem are lost. The take is two
// windows and a short one, so the end of the stem is the smallest write.
TEST (WindowHost, ARenderThatCannotBeWrittenWholeFailsAndLeavesNoFile)
{
    tvtest::TempHome home;
    const auto work = home.folder.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory().wasOk());

    constexpr int length = 2 * 8192 + 1000;
    const auto take = work.getChildFile ("short.wav");
    {
        tv::wav::Writer writer (take, { 48000.0, 1, 16, false });
        std::vector<int> words (length);
        for (int i = 0; i < length; ++i)
            words[(size_t) i] = (int) (0.3 * std::sin (i * 0.05) * 2147483647.0);
        const int* channels[] = { words.data() };
        ASSERT_TRUE (writer.write (channels, length));
        ASSERT_TRUE (writer.close());
    }

    const auto script = work.getChildFile ("render.txt");
    ASSERT_TRUE (script.replaceWithText ("render\nidle\nquit\n"));

    tv::testhost::WindowOptions options;
    options.input = take;
    options.script = script;
    options.outputFolder = work.getChildFile ("renders");
    std::ostringstream out;
    int exitCode = -1;
    {
        // Room for all but the last few bytes of the 32-bit stem.
        const tvtest::FileSizeLimit full ((rlim_t) length * 4 + 43);
        ASSERT_TRUE (full.active);
        exitCode = tv::testhost::runWindowHost (options, out);
    }
    const auto log = out.str();
    SCOPED_TRACE (log);

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (log.find ("Rendered VOICE to"), std::string::npos);
    EXPECT_NE (log.find ("Render failed"), std::string::npos);
    EXPECT_FALSE (options.outputFolder.getChildFile ("short_VOICE_render.wav").exists());
    EXPECT_FALSE (options.outputFolder.getChildFile ("short_VOICE_render.wav.part").exists());
}

// CAPTURE pressed during a preview: the host runs the analysis it asks for as
// soon as the preview has ended. From then on the strip's button is PREVIEW
// again, not a STOP that would end the analysis pass half-way (and publish
// part of the selection as the capture).
TEST (WindowHost, TheStripOffersNoStopForTheAnalysisThatFollowsAPreview)
{
    tvtest::TempHome home;
    const auto work = home.folder.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory().wasOk());

    // Six minutes, so that the analysis pass is still running when the picture is taken.
    const auto take = work.getChildFile ("long.wav");
    {
        tv::wav::Writer writer (take, { 48000.0, 1, 16, false });
        std::vector<int> words (48000);
        for (int second = 0; second < 360; ++second)
        {
            for (int i = 0; i < 48000; ++i)
                words[(size_t) i] = (int) (0.3 * std::sin ((second * 48000 + i) * 0.05) * 2147483647.0);
            const int* channels[] = { words.data() };
            ASSERT_TRUE (writer.write (channels, 48000));
        }
        ASSERT_TRUE (writer.close());
    }

    const auto [exitCode, log] = runScript (work, "idle\n"
                                                  "shot idle.png\n"
                                                  "preview\n"
                                                  "click -394 -46          # CAPTURE, while the preview runs\n"
                                                  "sleep 300               # the editor takes the click and asks the host\n"
                                                  "stop                    # the preview ends; the analysis starts\n"
                                                  "sleep 200\n"
                                                  "shot analysing.png\n"
                                                  "idle\n"
                                                  "quit\n",
                                                  take);
    SCOPED_TRACE (log);

    EXPECT_EQ (exitCode, 0);
    EXPECT_NE (log.find ("Analysis pass (asked for by CAPTURE): 6:00.000"), std::string::npos);
    // Taken while the analysis ran (it ends after the picture).
    EXPECT_LT (log.find ("shot analysing.png"), log.find ("Analysis pass (asked for by CAPTURE)"));

    // The preview button as it is when nothing runs.
    const auto idle = juce::ImageFileFormat::loadFrom (work.getChildFile ("idle.png"));
    const auto analysing = juce::ImageFileFormat::loadFrom (work.getChildFile ("analysing.png"));
    ASSERT_TRUE (idle.isValid() && analysing.isValid());
    int differing = 0;
    for (int y = 8; y <= 32; ++y)
        for (int x = 242; x <= 242 + 84; ++x)
            differing += idle.getPixelAt (x, y) != analysing.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// The window host reads takes like the main job: what the main job refuses
// never reaches the plug-in here either.
TEST (WindowHost, RefusesTheTakesTheMainJobRefuses)
{
    tvtest::TempHome home;
    const int n = 4800;
    std::vector<float> samples ((size_t) n);
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = 0.5f * std::sin ((float) i * 0.05f);
    std::vector<float> nonFinite = samples;
    nonFinite[1000] = std::numeric_limits<float>::quiet_NaN();
    nonFinite[3000] = std::numeric_limits<float>::infinity();

    const auto floats = [n] (double rate, const std::vector<float>& values)
    {
        return [n, rate, &values] (const juce::File& take)
        {
            tv::wav::Writer writer (take, { rate, 1, 32, true });
            const float* channels[] = { values.data() };
            ASSERT_TRUE (writer.writeFloats (channels, n) && writer.close());
        };
    };
    // A minute more than a capture may hold at 8 kHz mono, one byte a sample:
    // refused before it is loaded, not held in memory whole for a capture that
    // cannot take it. The file is sparse.
    const auto overAnHour = [] (const juce::File& take)
    {
        constexpr uint32_t length = 61 * 60 * 8000;
        juce::MemoryOutputStream header;
        header << "RIFF";
        header.writeInt ((int) (36 + length));
        header << "WAVEfmt ";
        for (const int field : { 16, 1 | (1 << 16), 8000, 8000, 1 | (8 << 16) })   // PCM, mono, 8 kHz, 8 bits
            header.writeInt (field);
        header << "data";
        header.writeInt ((int) length);
        ASSERT_TRUE (take.replaceWithData (header.getData(), header.getDataSize()));
        ASSERT_EQ (::truncate (take.getFullPathName().toRawUTF8(), 44 + (off_t) length), 0);
    };

    struct Case { const char* name; std::function<void (const juce::File&)> write; const char* refusal; };
    const Case cases[] = {
        { "nonfinite.wav", floats (48000.0, nonFinite),
          "holds 2 samples that are not numbers (NaN or infinity), the first at sample 1000" },
        { "rate384000.wav", floats (384000.0, samples), "is sampled at 384000 Hz, which cannot be analysed" },
        { "overanhour.wav", overAnHour, "overanhour.wav: Selection too long to capture: keep it under 60 minutes." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = home.folder.getChildFile (c.name);
        c.write (take);
        const auto work = home.folder.getChildFile (juce::String (c.name) + ".work");
        ASSERT_TRUE (work.createDirectory().wasOk());
        const auto [exitCode, log] = runScript (work, "analyze\nidle\nrender\nidle\nquit\n", take);
        EXPECT_EQ (exitCode, 1);
        EXPECT_NE (log.find (c.refusal), std::string::npos) << log;
        EXPECT_FALSE (work.getChildFile ("renders").exists());
    }
}

// RENDER where something already has the stem's name: a previous render is
// replaced by the new one, anything else (a folder, empty or not, a named
// pipe) is left as it was, and the strip says why the render was not placed.
TEST (WindowHost, RenderReplacesOnlyAPreviousRenderAndSaysWhyNot)
{
    tvtest::TempHome home;
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* expected;   // in the log
        bool replaced;
    };
    const Case cases[] = {
        { "previous render", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("old")); }, "Rendered VOICE to", true },
        { "empty folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory().wasOk()); },
          "demo_VOICE_render.wav is a folder; it was left alone", false },
        { "folder with a file", [] (const juce::File& f) {
              ASSERT_TRUE (f.createDirectory().wasOk());
              ASSERT_TRUE (f.getChildFile ("keep.txt").replaceWithText ("keep"));
          },
          "demo_VOICE_render.wav is a folder; it was left alone", false },
        { "named pipe", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          "demo_VOICE_render.wav is not a regular file; it was left alone", false },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto work = home.folder.getChildFile ("work" + juce::String (index++));
        const auto target = work.getChildFile ("renders").getChildFile ("demo_VOICE_render.wav");
        ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        c.make (target);
        const bool wasFolder = target.isDirectory(), wasPipe = tv::io::isSpecialFile (target);

        const auto [exitCode, log] = runScript (work, "render\nidle\nquit\n");
        SCOPED_TRACE (log);
        EXPECT_EQ (exitCode, 0);
        EXPECT_NE (log.find (c.expected), std::string::npos);
        if (c.replaced)
        {
            EXPECT_GT (target.getSize(), 480000 * 4);
        }
        else
        {
            EXPECT_NE (log.find ("Render failed: "), std::string::npos);
            EXPECT_EQ (target.isDirectory(), wasFolder);
            EXPECT_EQ (tv::io::isSpecialFile (target), wasPipe);
            if (wasFolder && c.name == std::string ("folder with a file"))
            {
                EXPECT_TRUE (target.getChildFile ("keep.txt").existsAsFile());
            }
        }
        // Nothing of the pass is left beside the stem.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
    }
}

// A script line that cannot be run as written is refused with the line and
// what the command takes, before anything of the script is done (the render
// on the first line never starts). What only the running window can tell (a
// press outside the view, a pass asked for while another runs) ends the run
// at that line, never skipped in silence.
TEST (WindowHost, AScriptLineThatCannotBeRunIsRefusedWithItsLineAndWhy)
{
    tvtest::TempHome home;
    struct Case
    {
        const char* line;
        const char* refusal;
    };
    const std::vector<Case> beforeRunning {
        { "click", "script 2: click: click takes two numbers, X Y" },
        { "click 1 2 3", "script 2: click 1 2 3: click takes two numbers, X Y" },
        { "click a b", "script 2: click a b: click takes two numbers, X Y (whole numbers from -32767 to 32767)" },
        { "click --5 10", "script 2: click --5 10: click takes two numbers, X Y" },
        { "click 99999999999 5", "script 2: click 99999999999 5: click takes two numbers, X Y" },
        { "drag 1 2 3", "script 2: drag 1 2 3: drag takes four numbers, X1 Y1 X2 Y2" },
        { "sleep -5", "script 2: sleep -5: sleep takes one number of milliseconds, 0 to 86400000" },
        { "sleep 99999999999", "script 2: sleep 99999999999: sleep takes one number of milliseconds" },
        { "key Nosuchkey", "script 2: key Nosuchkey: no key is called Nosuchkey" },
        { "shot \"\"", "script 2: shot : shot takes one file name" },
        { "expect-size 960", "script 2: expect-size 960: expect-size takes two numbers, W H" },
        { "expect-size 0 -5", "script 2: expect-size 0 -5: expect-size takes two numbers, W H (whole numbers from 1 to 32767)" },
        { "quit now", "script 2: quit now: quit takes no arguments" },
        { "render ESS", "script 2: render ESS: render takes no arguments" },
    };

    const std::vector<Case> whileRunning {
        { "click 5000 10", "script 2: click 5000 10: the point 5000 10 lies outside the view (960 by 640)" },
        { "drag 10 -700 900 600", "script 2: drag 10 -700 900 600: the point 10 -60 lies outside the view (960 by 640)" },
        { "render", "script 2: render: the render pass runs (idle waits for it to end)" },
    };
    int index = 0;
    for (const auto* table : { &beforeRunning, &whileRunning })
        for (const auto& c : *table)
        {
            SCOPED_TRACE (c.line);
            const auto work = home.folder.getChildFile ("work" + juce::String (index++));
            ASSERT_TRUE (work.createDirectory().wasOk());
            const auto [exitCode, log] = runScript (work, juce::String ("render\n") + c.line + "\nquit\n");
            EXPECT_EQ (exitCode, 1);
            EXPECT_NE (log.find (c.refusal), std::string::npos) << log;
            EXPECT_EQ (log.find ("script 3: quit"), std::string::npos) << log;
            if (table == &beforeRunning)
            {
                EXPECT_FALSE (work.getChildFile ("renders").exists());
            }
        }
}

// The user closes the window, as the window manager asks, once `marker`
// exists (written by the script's shot step).
void closeTheWindowAfter (const juce::File& marker)
{
    for (int i = 0; i < 600 && ! marker.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    Display* d = XOpenDisplay (nullptr);
    ASSERT_NE (d, nullptr);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i)
    {
        char* name = nullptr;
        if (XFetchName (d, children[i], &name) != 0 && name != nullptr)
        {
            if (juce::String (name).startsWith ("TALVERO - AudioSuite"))
            {
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
                event.xclient.format = 32;
                event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
                XSendEvent (d, children[i], False, NoEventMask, &event);
            }
            XFree (name);
        }
    }
    if (children != nullptr)
        XFree (children);
    XSync (d, False);
    XCloseDisplay (d);
}

// The window closed by the user while its script runs: the run fails at the
// line it had reached (it ended as a success). A script that ends without
// quit says that the window stays open, and closing it then is a success.
TEST (WindowHost, ClosingTheWindowFailsAScriptThatHadNotEnded)
{
    tvtest::TempHome home;
    struct Case
    {
        const char* script;
        int exitCode;
        const char* expected;
    };
    const Case cases[] = {
        { "shot marker.png\nsleep 60000\nquit\n", 1, "script 2: sleep 60000: the window was closed" },
        { "shot marker.png\n", 0, "The script has ended; the window stays open until it is closed." },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        const auto work = home.folder.getChildFile ("work" + juce::String (index++));
        ASSERT_TRUE (work.createDirectory().wasOk());
        std::thread user ([&] { closeTheWindowAfter (work.getChildFile ("marker.png")); });
        const auto [exitCode, log] = runScript (work, c.script);
        user.join();
        EXPECT_EQ (exitCode, c.exitCode) << log;
        EXPECT_NE (log.find (c.expected), std::string::npos) << log;
    }
}

// A picture where something else has its name: a folder or a named pipe is
// left as it was (it was deleted) and the script fails at that line, saying
// why; a previous picture is replaced.
TEST (WindowHost, APictureReplacesOnlyAPreviousPicture)
{
    tvtest::TempHome home;
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* expected;
    };
    const Case cases[] = {
        { "previous picture", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("old")); }, "Picture: " },
        { "empty folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory().wasOk()); },
          "script 1: shot shot.png: " },
        { "named pipe", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          "script 1: shot shot.png: " },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto work = home.folder.getChildFile ("work" + juce::String (index++));
        ASSERT_TRUE (work.createDirectory().wasOk());
        const auto target = work.getChildFile ("shot.png");
        c.make (target);
        const bool wasFolder = target.isDirectory(), wasPipe = tv::io::isSpecialFile (target);

        const auto [exitCode, log] = runScript (work, "shot shot.png\nquit\n");
        SCOPED_TRACE (log);
        EXPECT_NE (log.find (c.expected), std::string::npos);
        if (wasFolder || wasPipe)
        {
            EXPECT_EQ (exitCode, 1);
            EXPECT_NE (log.find ("shot.png " + std::string (wasFolder ? "is a folder" : "is not a regular file") + "; it was left alone"),
                       std::string::npos);
            EXPECT_EQ (target.isDirectory(), wasFolder);
            EXPECT_EQ (tv::io::isSpecialFile (target), wasPipe);
        }
        else
        {
            EXPECT_EQ (exitCode, 0);
            EXPECT_EQ (pictureSize (target), juce::Rectangle<int> (0, 0, 960, 680));
        }
        EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
    }
}

// quit right after render: the render asked for is done and told before the
// host ends (its news was lost, and a render not yet begun was dropped).
TEST (WindowHost, QuitOrStopRightAfterAPassIsAskedFor)
{
    tvtest::TempHome home;
    const auto work = home.folder.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory().wasOk());
    const auto [exitCode, log] = runScript (work, "render\nquit\n");
    EXPECT_EQ (exitCode, 0);
    EXPECT_NE (log.find ("Rendered VOICE to"), std::string::npos) << log;
    EXPECT_TRUE (work.getChildFile ("renders").getChildFile ("demo_VOICE_render.wav").existsAsFile());

    // A preview, though, stopped or quit at once, ends at once rather than
    // playing the ten seconds of the take to the end.
    for (const char* script : { "preview\nquit\n", "preview\nstop\nidle\nquit\n" })
    {
        SCOPED_TRACE (script);
        const auto started = std::chrono::steady_clock::now();
        const auto preview = runScript (work, script);
        EXPECT_EQ (preview.exitCode, 0);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        EXPECT_LT (seconds, 6.0) << preview.log;
    }
}
