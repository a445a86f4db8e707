/*
 * Cuts a path to its folder, flushes a folder after a rename, and builds missing folders from the
 * topmost down.
 */
#include "platform/folders.h"

#include "platform/filesteps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform
{

std::string ParentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string& folder)
{
    // Opening and closing the folder are part of its sync, which comes after the rename.
    Descriptor dir(StepOpen(folder, O_RDONLY | O_DIRECTORY, 0, FileStep::SyncFolder));
    if (dir.get() < 0)
        return false;
    const bool synced = StepSync(dir.get(), FileStep::SyncFolder);
    // The close step may change errno, so the sync's own error is kept for the caller.
    const int error = errno;
    if (!dir.Close(FileStep::SyncFolder))
        return false;
    errno = error;
    return synced;
}

bool CreatePrivateFolder(const std::string& path)
{
    std::string trimmed = path;
    // "/a/b//" becomes "/a/b", whose parent is "/a"; a lone "/" stays.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    struct stat info {
    };
    if (::stat(trimmed.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::string parent = ParentFolder(trimmed);
    // The recursion ends at a path that exists, or at "/" or ".", each its own parent.
    if (parent != trimmed && !CreatePrivateFolder(parent))
        return false;
    return ::mkdir(trimmed.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace platform
