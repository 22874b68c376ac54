#pragma once

// Ctrl-C, kill, a closed terminal and a closed output pipe for programs that
// write files: while a guard exists, SIGINT, SIGTERM, SIGHUP (the terminal or
// the remote session went away) and SIGPIPE (the reader of the program's
// output went away, as "| head -3" does) only raise a flag. The long loops
// look at it and stop, the program removes what it had not finished, and then
// ends the way the signal would have ended it. A signal that was ignored when
// the guard was made stays ignored.

namespace tv::io
{

class InterruptionGuard
{
public:
    InterruptionGuard();
    ~InterruptionGuard();   // restores the previous handlers

    InterruptionGuard (const InterruptionGuard&) = delete;
    InterruptionGuard& operator= (const InterruptionGuard&) = delete;

    // The signal that arrived, 0 when none.
    static int signalReceived() noexcept;
    // Ends the process by that signal, with the default handling, once the caller has cleaned up.
    [[noreturn]] static void endBySignal();
};

// True once one of those signals arrived under a guard.
bool interrupted() noexcept;

} // namespace tv::io
