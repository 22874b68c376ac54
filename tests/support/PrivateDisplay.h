#pragma once

// Tests with real windows run on an X server of their own: an Xvfb started for
// the test program, on the first free display number (Xvfb picks it and tells
// it through -displayfd, so parallel test programs never collide), with DISPLAY
// pointing at it and a do-nothing X error handler installed, as a host that
// embeds a plug-in does. The server is stopped when the program ends (by
// support/EndProcess.h, which copes with a server that misses the request). A
// test file includes this header; the inline variable registers the
// environment once, before any test runs and so before JUCE opens the display.

#include "support/EndProcess.h"
#include "testhost/X11Host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvtest
{
class PrivateDisplay final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);
        server = ::fork();
        ASSERT_GE (server, 0);
        if (server == 0)
        {
            ::close (fds[0]);
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);   // never outlives a test program that crashed
            const int quiet = ::open ("/dev/null", O_WRONLY);
            if (quiet >= 0)
            {
                ::dup2 (quiet, STDOUT_FILENO);
                ::dup2 (quiet, STDERR_FILENO);
            }
            const std::string fd = std::to_string (fds[1]);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                      "-screen", "0", "2560x1600x24", (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);

        // The display number, followed by a line feed, once the server is ready.
        std::string number;
        char c = 0;
        while (::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);
        ASSERT_FALSE (number.empty()) << "Xvfb did not start (is the xvfb package installed?)";

        ::setenv ("DISPLAY", (":" + number).c_str(), 1);
        tv::testhost::installQuietXErrorHandler();
    }

    void TearDown() override
    {
        if (server > 0)
        {
            endProcess (server);   // repeats the request: the server can miss one
            server = -1;
        }
    }

private:
    pid_t server = -1;
};

inline ::testing::Environment* const privateDisplay = ::testing::AddGlobalTestEnvironment (new PrivateDisplay);
} // namespace tvtest
