#pragma once

// Ends a server that a test program started as its child, and reaps it.
//
// One SIGTERM and a wait for the server to end is not enough for an X server:
// it looks at its termination flag just before it blocks waiting for its
// clients, and a SIGTERM that arrives between that look and the wait sets the
// flag without waking it. It then sleeps until its next timer, the screen
// saver's, ten minutes away, and the test program hangs at its end after every
// test has passed. So the request is repeated while the server runs (each one
// wakes it, and it ends), and a server that has still not ended when the limit
// is reached is killed.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>

namespace tvtest
{

// Returns true when the process ended on request (or was no longer this
// program's child to reap), false when it had to be killed.
inline bool endProcess (pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds (20),
                        std::chrono::milliseconds repeatEvery = std::chrono::milliseconds (250))
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    auto nextRequest = Clock::now();

    for (;;)
    {
        int status = 0;
        const pid_t reaped = ::waitpid (pid, &status, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR))
            return true;

        const auto now = Clock::now();
        if (now >= deadline)
            break;

        if (now >= nextRequest)
        {
            ::kill (pid, SIGTERM);
            nextRequest = now + repeatEvery;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ::kill (pid, SIGKILL);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    return false;
}

} // namespace tvtest
