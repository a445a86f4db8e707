#pragma once

#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/// Writes `bytes` at `path` in place, as another program writes, dated a minute back so that
/// the section index takes the file as settled at once instead of waiting for the clock to
/// move on. Header-only: the fuzz target, a build of its own, uses it too.
inline bool WriteSettledFile(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    written = ::futimens(fd, times) == 0 && written;
    return ::close(fd) == 0 && written;
}
