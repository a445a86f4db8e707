#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct stat;

// What the file system tells of a file: which file a name stands for and, by its size and
// times, whether its bytes may have changed. The store keeps one of these for every file it
// reads or writes so that it can tell its own writes from another program's.
namespace platform
{

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    timespec modified{};
    timespec changed{};

    /// The same file: device and inode.
    bool SameFileAs(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }

    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return a.SameFileAs(b) && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
               a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
               a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

FileIdentity IdentityOf(const struct stat& info);

/// The identity of the file open as `fd`; nullopt when fstat fails.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

/// The identity of the file that `path` names, following links; nullopt when there is none.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

} // namespace platform
