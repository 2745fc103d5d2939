#include "support/ScopedUnwritableFiles.h"

#include <csignal>

ScopedUnwritableFiles::ScopedUnwritableFiles()
{
    ok = ::getrlimit(RLIMIT_FSIZE, &saved) == 0;
    auto zero = saved;
    zero.rlim_cur = 0;
    // The write must fail with an error instead of the signal ending the process.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ok = ok && ::setrlimit(RLIMIT_FSIZE, &zero) == 0;
}

ScopedUnwritableFiles::~ScopedUnwritableFiles()
{
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}
