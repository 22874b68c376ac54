// Ending the X server a window test program started (support/EndProcess.h):
// servers that end on the first request, that take the first request without
// waking (as an X server does when it arrives just before it blocks) and that
// never end on request. Each is ended and reaped within a bounded time; a
// wait that would hang is reported as a failure instead.

#include "support/EndProcess.h"

#include <gtest/gtest.h>

#include <climits>
#include <future>

#include <unistd.h>

namespace
{
volatile sig_atomic_t requestsTaken = 0;

void takeRequest (int)
{
    requestsTaken = requestsTaken + 1;
}

// A child that ends once it has taken `needed` SIGTERMs, and is ready for
// them when this returns.
pid_t startServerStandIn (int needed)
{
    int ready[2];
    if (::pipe (ready) != 0)
        return -1;

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls from here on.
        sigset_t term, waitMask;
        sigemptyset (&term);
        sigaddset (&term, SIGTERM);
        sigprocmask (SIG_BLOCK, &term, &waitMask);
        sigdelset (&waitMask, SIGTERM);

        struct sigaction action {};
        action.sa_handler = takeRequest;
        sigaction (SIGTERM, &action, nullptr);

        const char byte = 1;
        (void) ::write (ready[1], &byte, 1);
        while (requestsTaken < needed)
            sigsuspend (&waitMask);
        ::_exit (0);
    }

    ::close (ready[1]);
    char byte = 0;
    const bool started = pid > 0 && ::read (ready[0], &byte, 1) == 1;
    ::close (ready[0]);
    return started ? pid : -1;
}
} // namespace

TEST (EndProcess, EndsAndReapsAServerHoweverItTakesTheRequest)
{
    struct Case
    {
        const char* what;
        int requestsNeeded;
        bool endsOnRequest;
    };
    const Case cases[] = {
        { "ends on the first request", 1, true },
        { "takes the first request without waking", 2, true },
        { "never ends on request", INT_MAX, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const pid_t pid = startServerStandIn (c.requestsNeeded);
        ASSERT_GT (pid, 0);

        auto ended = std::async (std::launch::async, [pid] { return tvtest::endProcess (pid, std::chrono::seconds (2)); });
        if (ended.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the server was not ended: the wait for it would hang";
            ::kill (pid, SIGKILL);   // lets the wait return
        }
        EXPECT_EQ (ended.get(), c.endsOnRequest);

        int status = 0;
        errno = 0;
        EXPECT_EQ (::waitpid (pid, &status, WNOHANG), -1) << "not reaped";
        EXPECT_EQ (errno, ECHILD);
    }
}
