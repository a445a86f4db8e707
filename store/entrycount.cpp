/*
 * Streams the file through a line splitter into one callback, which waits for the separator line
 * and then counts the section headers.
 */
#include "store/entrycount.h"

#include "platform/linecursor.h"
#include "store/datafile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace store
{

std::optional<std::size_t> CountEntrySections(int fd, std::stop_token stop)
{
    struct stat info {
    };
    // The caller may pass the -1 of a failed open straight in.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    platform::PieceLines lines(platform::LineForm::Disk);
    bool inEntries = false;
    std::size_t count = 0;
    // The separator itself is not counted, nor is a bare "[]", whose size is just 2.
    const auto take = [&](std::string_view line) {
        if (!inEntries)
            inEntries = line == kSeparatorLine;
        else if (line.size() > 2 && IsBracketLine(line))
            ++count;
        return true;
    };
    std::vector<char> buffer(std::size_t(1) << 16);
    for (off_t offset = 0;;) {
        if (stop.stop_requested())
            return std::nullopt;
        // An explicit offset leaves the descriptor's own position unmoved for the caller, which
        // may copy from it next.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        lines.Feed(std::string_view(buffer.data(), std::size_t(got)), take);
        offset += got;
    }
    // Hands over a final line that has no line feed.
    lines.Finish(take);
    return count;
}

} // namespace store
