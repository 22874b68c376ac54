#pragma once

// A helper program started by the editor (the split helper), with its standard
// output read through a non-blocking pipe.
//
// This stands in for juce::ChildProcess, which on Linux and macOS cannot serve
// a helper that reports progress: its read blocks until the full count or the
// end of output (so no line arrives early and no time limit can fire), it
// reports exit code 0 for a program killed by a signal (a crash or our own
// kill would read as success), it returns true from start() when the program
// could not be executed, and it may signal a process id it has already reaped.
//
// Not thread-safe: one thread starts, reads, kills and waits for the helper.

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace tv
{

class HelperProcess
{
public:
    HelperProcess() = default;

    // Kills a helper that still runs and reaps it.
    ~HelperProcess();

    // Runs args[0] (the program's full path) with the other arguments exactly
    // as given, never split at spaces. Standard input and error are /dev/null;
    // standard output is a pipe read with read(). False when no program could
    // be started (missing, not executable, not a program); errorText then
    // says why.
    bool start (const juce::StringArray& args);

    // What the helper has written so far, at most maxBytes, without waiting:
    // the number of bytes read, 0 when nothing is waiting, -1 once the output
    // has ended (the helper closed it or ended).
    int read (void* dest, int maxBytes);

    // Waits up to ms milliseconds for output to read (returns early when some
    // arrives or the output ends).
    void waitForOutput (int ms);

    // True while the helper runs. Once it has ended, ends what it left running
    // in its process group and reaps it (keeping its status).
    bool isRunning();

    // Sends SIGKILL to a helper that has not yet been reaped, and to every
    // program it started (it runs in a process group of its own).
    void kill();

    // Waits up to ms milliseconds for the helper to end; true once it has.
    bool waitForExit (int ms);

    // False when the helper ended but its exit status could not be read:
    // the host process ignores SIGCHLD or reaps children itself.
    bool exitStatusKnown() const noexcept;

    // True when the helper ended by returning or calling exit (not by a
    // signal, and not still running); exitCode() is then its exit code.
    bool exitedNormally() const noexcept;
    int exitCode() const noexcept;

    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    void closePipe() noexcept;

    pid_t pid = -1;
    int outFd = -1;
    bool reaped = false;
    bool outputEnded = false;
    int status = 0;
    bool statusKnown = false;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};

} // namespace tv
