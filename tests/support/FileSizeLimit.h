#pragma once

// A full disk for a scope: no file of this process grows past `bytes` (writes
// beyond fail with EFBIG instead of raising SIGXFSZ).

#include <csignal>
#include <sys/resource.h>

namespace tvtest
{

class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool active = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

} // namespace tvtest
