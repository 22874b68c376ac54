// talvex-ptsl stand-in: a split helper for tests and demos on machines without
// Pro Tools. It speaks the real helper's command line, request file and output
// lines and cuts nothing.
//
//   talvex-ptsl <request.json> [--dry-run]   split: progress lines, "done", exit 0
//   talvex-ptsl --selection                  selection origin: one answer line
//
// TALVEX_PTSL_SCENARIO picks a behaviour (see the tables below; empty means
// "success" for a split and "select-once" for --selection). A host that plays
// the DAW can say where its selection lies: TALVEX_PTSL_SELECTION holds the
// answer object given in place of the built-in one by "select-once" and the
// scenarios that give that answer too (select-twice, select-no-newline,
// select-hang, select-flood): {"in":0,"out":480000,"session":"..","track":".."}. When
// TALVEX_PTSL_RECORD names a file, the helper first writes its process id, its
// arguments and the exact text of the request file there as a JSON object,
// with what it was started with besides: where its standard input and error
// lead, the descriptors it holds, whether SIGPIPE is ignored, the signals
// blocked, and whether it leads a process group of its own.
// When TALVEX_PTSL_HOLD names a file, a split waits, after reading its request
// and before its first line, until that file exists (at most 120 s): the split
// runner deletes the request once the helper has ended, and a test that looks
// at a request keeps it there this way however slowly the test runs.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
void writeAll (const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::write (STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::_Exit (4);   // nobody reads any more
        done += (size_t) n;
    }
}

void line (const std::string& text) { writeAll (text + "\n"); }

void pause (int ms) { juce::Thread::sleep (ms); }

// Stays silent; bounded, so a helper left behind by a crashed test ends by itself.
[[noreturn]] void hang()
{
    for (int i = 0; i < 120; ++i)
        pause (1000);
    std::_Exit (3);
}

[[noreturn]] void crash()
{
    rlimit none { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &none);   // no core file
    std::signal (SIGSEGV, SIG_DFL);
    std::raise (SIGSEGV);
    std::_Exit (5);
}

void waitUntilReleased()
{
    const juce::String path = juce::SystemStats::getEnvironmentVariable ("TALVEX_PTSL_HOLD", {});
    if (path.isEmpty())
        return;
    const juce::File release (path);
    for (int i = 0; i < 12000 && ! release.exists(); ++i)
        pause (10);
}

std::string json (const juce::var& v) { return juce::JSON::toString (v, true).toStdString(); }

juce::String linkOf (const char* path)
{
    char to[256] {};
    return ::readlink (path, to, sizeof (to) - 1) > 0 ? juce::String (to) : juce::String();
}

juce::Array<juce::var> openDescriptors()
{
    std::vector<int> fds;
    if (DIR* d = ::opendir ("/proc/self/fd"))
    {
        while (const auto* e = ::readdir (d))
            if (e->d_name[0] != '.' && std::atoi (e->d_name) != ::dirfd (d))
                fds.push_back (std::atoi (e->d_name));
        ::closedir (d);
    }
    std::sort (fds.begin(), fds.end());
    juce::Array<juce::var> list;
    for (int fd : fds)
        list.add (fd);
    return list;
}

juce::Array<juce::var> blockedSignals()
{
    sigset_t set;
    sigemptyset (&set);
    ::sigprocmask (SIG_BLOCK, nullptr, &set);
    juce::Array<juce::var> list;
    for (int s = 1; s < 32; ++s)
        if (sigismember (&set, s) == 1)
            list.add (s);
    return list;
}

void record (const juce::StringArray& args, const juce::String& requestText, int childPid = 0)
{
    const juce::String path = juce::SystemStats::getEnvironmentVariable ("TALVEX_PTSL_RECORD", {});
    if (path.isEmpty())
        return;

    auto* obj = new juce::DynamicObject();
    juce::var v (obj);
    obj->setProperty ("pid", (int) ::getpid());
    juce::Array<juce::var> argList;
    for (auto& a : args)
        argList.add (a);
    obj->setProperty ("args", argList);
    obj->setProperty ("request", requestText);
    if (childPid > 0)
        obj->setProperty ("childPid", childPid);
    obj->setProperty ("stdin", linkOf ("/proc/self/fd/0"));
    obj->setProperty ("stderr", linkOf ("/proc/self/fd/2"));
    obj->setProperty ("descriptors", openDescriptors());
    struct sigaction pipeAction {};
    ::sigaction (SIGPIPE, nullptr, &pipeAction);
    obj->setProperty ("sigpipeIgnored", pipeAction.sa_handler == SIG_IGN);
    obj->setProperty ("blockedSignals", blockedSignals());
    obj->setProperty ("ownProcessGroup", ::getpgrp() == ::getpid());

    // Written whole and then renamed, so a reader never sees half of it.
    const juce::File target (path);
    const auto temp = target.getSiblingFile (target.getFileName() + ".part");
    temp.replaceWithText (juce::JSON::toString (v, false), false, false, "\n");
    temp.moveFileTo (target);
}

//------------------------------------------------------------------------------
// --selection scenarios:
//   select-once        one answer line
//   select-twice       two answer lines, then an object without "in"
//   select-never       lines that are no answer
//   select-no-newline  the answer as the last output, without a line feed
//   select-no-out      an answer without "out"
//   select-split-utf8  an answer whose track name is cut inside a character
//   select-hang        an answer, then silence until killed
//   select-flood       an answer, then output without a line feed that never ends
//   hang               silence until killed
int selection (const juce::String& scenario)
{
    std::string answer = R"({"in":480000,"out":528000,"session":"Song","track":"Vox"})";
    const auto given = juce::JSON::parse (juce::SystemStats::getEnvironmentVariable ("TALVEX_PTSL_SELECTION", {}));
    if (auto* object = given.getDynamicObject(); object != nullptr && object->hasProperty ("in"))
        answer = json (given);

    if (scenario == "select-twice")
    {
        line (R"({"in":100,"out":200,"session":"First","track":"A"})");
        line ("  " + answer + "  ");
        line (R"({"session":"Other","track":"B"})");
    }
    else if (scenario == "select-never")
    {
        line ("Looking for Pro Tools...");
        line (R"({"session":"Song"})");
        line ("[1,2,3]");
    }
    else if (scenario == "select-no-newline")
    {
        line ("starting");
        writeAll (answer);
    }
    else if (scenario == "select-no-out")
    {
        line (R"({"in":1000,"session":"Song","track":"Vox"})");
    }
    else if (scenario == "select-split-utf8")
    {
        // "Vöx": the two bytes of ö arrive in two writes.
        writeAll (R"({"in":5,"out":10,"session":"Song","track":"V)" "\xc3");
        pause (150);
        writeAll ("\xb6" R"(x"})" "\n");
    }
    else if (scenario == "select-flood")
    {
        line (answer);
        const std::string chunk (65536, 'z');
        for (;;)
            writeAll (chunk);
    }
    else if (scenario == "select-hang")
    {
        line (answer);
        hang();
    }
    else if (scenario == "hang")
    {
        hang();
    }
    else
    {
        line (answer);
    }

    return 0;
}

//------------------------------------------------------------------------------
// split scenarios:
//   success          session, steps, "done", exit 0
//   error            an "error" with a "hint", exit 1
//   error-and-done   one object holding both "error" and "done", exit 0
//   done-false       "done": false (only its presence counts), exit 0
//   done-then-fail   "done", then exit 1
//   done-then-words  "done", then a line of free text, exit 0
//   no-done          progress, exit 0 without "done"
//   hang             session line, then silence until killed
//   hang-after-done  "done", then silence until killed
//   crash            "done", then killed by SIGSEGV
//   split-line       one line cut in two writes, blanks around it
//   split-utf8       a session name cut inside a character
//   two-lines        two lines in one write
//   garbage          free text, blank lines, non-objects, broken JSON,
//                    bytes that are no UTF-8, then "done" and a last line
//                    without a line feed
//   silent           nothing at all, exit 0
//   silent-crash     killed by SIGSEGV before its first line
//   bad-values       progress whose values are objects, arrays, fractions or
//                    out of range, then "done" with an object for "regions"
//   long-line        a free-text line of 100,000 characters, then "done"
//   flood            one line without a line feed that never ends
//   flood-lines      progress lines, one after another, that never end
//   many-lines       102,400 progress lines, then "done", exit 0
//   stderr-flood     8 MB on its error output without a line feed, then as
//                    "success"
//   done-leaving-flood  "done", exit 0, leaving a child that holds the
//                    output open and writes without a line feed
//   hang-with-child  starts a child that sleeps (its pid in the record as
//                    "childPid"), then silence until killed
//   done-leaving-child  the same child, then success and exit 0 while the
//                    child sleeps on
int split (const juce::String& scenario, const juce::var& request, bool dryRun)
{
    const auto* regions = request["regions"].getArray();
    const int total = regions != nullptr ? regions->size() : 0;
    const std::string n = std::to_string (total);
    const std::string session = R"({"session":"Demo Session","regions":)" + n + "}";
    const std::string doneLine = R"({"done":true,"regions":)" + n + (dryRun ? R"(,"dryRun":true})" : "}");

    if (scenario == "error")
    {
        line (session);
        line (R"({"error":"No track holds the selection","hint":"Select the clip in Pro Tools and capture again."})");
        return 1;
    }

    if (scenario == "error-and-done")
    {
        line (R"({"error":"Track is locked","done":true,"regions":0})");
        return 0;
    }

    if (scenario == "done-false")
    {
        line (R"({"done":false,"regions":0})");
        return 0;
    }

    if (scenario == "hang")
    {
        line (session);
        hang();
    }

    if (scenario == "split-line")
    {
        writeAll (R"(  {"step":3,)");
        pause (150);
        writeAll (R"("total":7}  )" "\n");
        line (doneLine);
        return 0;
    }

    if (scenario == "split-utf8")
    {
        // "Café Ö": the two bytes of é arrive in two writes.
        writeAll (R"({"session":"Caf)" "\xc3");
        pause (150);
        writeAll ("\xa9 \xc3\x96\",\"regions\":" + n + "}\n");
        line (doneLine);
        return 0;
    }

    if (scenario == "two-lines")
    {
        writeAll (R"({"step":1,"total":2})" "\n" R"({"step":2,"total":2})" "\n");
        line (doneLine);
        return 0;
    }

    if (scenario == "silent")
        return 0;

    if (scenario == "silent-crash")
        crash();

    if (scenario == "bad-values")
    {
        line (R"({"step":{"a":1},"total":2})");
        line (R"({"step":1,"total":[2]})");
        line (R"({"step":1,"total":-2147483648})");
        line (R"({"step":-1,"total":2})");
        line (R"({"step":1.5,"total":2})");
        line (R"({"step":1,"total":4294967297})");
        line (R"({"session":{"name":"x"},"regions":2})");
        line (R"({"error":["locked"]})");
        line (R"({"step":2,"total":2})");
        line (R"({"done":true,"regions":{"n":2}})");
        return 0;
    }

    if (scenario == "long-line")
    {
        line (std::string (100000, 'x'));
        line (doneLine);
        return 0;
    }

    if (scenario == "flood")
    {
        const std::string chunk (65536, 'y');
        for (;;)
            writeAll (chunk);
    }

    if (scenario == "flood-lines" || scenario == "many-lines")
    {
        std::string chunk;
        for (int i = 0; i < 4096; ++i)
            chunk += R"({"step":1,"total":)" + n + "}\n";
        for (int i = 0; scenario == "flood-lines" || i < 25; ++i)
            writeAll (chunk);
        line (doneLine);
        return 0;
    }

    if (scenario == "hang-with-child")
    {
        line (session);
        hang();
    }

    if (scenario == "garbage")
    {
        line ("  Plain words from the helper  ");
        line ("");
        line ("   \t ");
        line ("42");
        line ("[1,2]");
        line ("{oops");
        writeAll ("bad \xff\xfe bytes\r\n");
        line (doneLine);
        writeAll (R"({"step":9,"total":9})");
        return 0;
    }

    if (scenario == "stderr-flood")
    {
        const std::string chunk (65536, 'e');
        for (int i = 0; i < 128; ++i)
            if (::write (STDERR_FILENO, chunk.data(), chunk.size()) <= 0)
                std::_Exit (4);
    }

    line (session);

    if (request["mode"].toString() == "tracks" && request["sourceTrack"].toString().isNotEmpty())
        line (R"({"sourceTrack":)" + json (request["sourceTrack"]) + "}");

    if (scenario == "no-done")
    {
        line (R"({"step":1,"total":)" + n + "}");
        return 0;
    }

    for (int i = 1; i <= total; ++i)
        line (R"({"step":)" + std::to_string (i) + R"(,"total":)" + n + "}");

    line (doneLine);

    if (scenario == "done-then-fail")
        return 1;
    if (scenario == "done-then-words")
        line ("Clips are in place.");
    if (scenario == "done-leaving-flood" && ::fork() == 0)
    {
        const std::string chunk (65536, 'y');
        for (;;)
            writeAll (chunk);   // ends once nobody reads
    }
    if (scenario == "hang-after-done")
        hang();
    if (scenario == "crash")
        crash();

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto scenario = juce::SystemStats::getEnvironmentVariable ("TALVEX_PTSL_SCENARIO", {});

    if (argc == 2 && args[1] == "--selection")
    {
        record (args, {});
        return selection (scenario);
    }

    const bool dryRun = argc == 3 && args[2] == "--dry-run";

    if (argc < 2 || (argc == 3 && ! dryRun) || argc > 3)
    {
        line (R"({"error":"usage: talvex-ptsl <request.json> [--dry-run] | --selection"})");
        return 2;
    }

    const juce::File requestFile (args[1]);
    const auto text = requestFile.loadFileAsString();

    int childPid = 0;
    if (scenario == "hang-with-child" || scenario == "done-leaving-child")
    {
        // A program of the helper's own, as a real helper may start one.
        childPid = (int) ::fork();
        if (childPid == 0)
            hang();
    }

    record (args, text, childPid);

    const auto request = juce::JSON::parse (text);
    if (request.getDynamicObject() == nullptr)
    {
        line (R"({"error":"Could not read the split request","hint":"Try SPLIT again."})");
        return 2;
    }

    waitUntilReleased();
    return split (scenario, request, dryRun);
}
