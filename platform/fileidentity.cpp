/*
 * Both lookups differ only in the stat call and share one conversion, so their results for an
 * untouched file compare equal.
 */
#include "platform/fileidentity.h"

#include <sys/stat.h>

namespace platform
{

FileIdentity IdentityOf(const struct stat& info)
{
    // Filled by position: the order must match FileIdentity's fields, and swapped times would
    // still compile.
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), info.st_mtim, info.st_ctim};
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path)
{
    struct stat info {
    };
    // Any failure ends here, a folder that may not be searched as well as a missing file.
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

} // namespace platform
