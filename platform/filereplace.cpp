#include "platform/filereplace.h"

#include "platform/filesteps.h"
#include "platform/folders.h"
#include "platform/textcopy.h"
#include "platform/textfilewriter.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace platform
{
namespace
{

using FileKey = std::pair<unsigned long long, unsigned long long>;

// The loader holds the data file on the window's thread while a save may run on the worker.
struct HeldOpenFiles {
    std::mutex mutex;
    std::multiset<FileKey> keys;
};

HeldOpenFiles& heldOpenFiles()
{
    static HeldOpenFiles held;
    return held;
}

std::optional<FileKey> keyOf(const std::string& path)
{
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileKey(info.st_dev, info.st_ino);
}

bool isHeldOpen(const std::string& path)
{
    HeldOpenFiles& held = heldOpenFiles();
    {
        const std::lock_guard lock(held.mutex);
        // Mostly nothing is held, and the save is spared looking at the file.
        if (held.keys.empty())
            return false;
    }
    const std::optional<FileKey> key = keyOf(path);
    const std::lock_guard lock(held.mutex);
    return key && held.keys.count(*key) > 0;
}

/// The rename over the target and the folder's sync, unless the target is held open.
WriteOutcome giveName(const TextFileWriter& tmp, const std::string& tmpPath, const std::string& targetPath)
{
    if (isHeldOpen(targetPath))
        return {WriteStep::HeldOpen, 0};
    if (!StepRename(tmpPath, targetPath))
        return {WriteStep::Rename, errno};
    // At once, before the folder's sync gives another program time to change the file.
    WriteOutcome outcome;
    outcome.made = tmp.WrittenIdentity(targetPath);
    if (!SyncFolder(ParentFolder(targetPath))) {
        outcome.failed = WriteStep::SyncFolder;
        outcome.error = errno;
    }
    return outcome;
}

} // namespace

bool PathIsTaken(const std::string& path)
{
    struct stat info {
    };
    // A name that cannot even be looked at counts as taken: nothing is made over it.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

ReplaceTarget FindReplaceTarget(const std::string& path)
{
    ReplaceTarget target;
    target.path = path;
    struct stat info {
    };
    if (::lstat(path.c_str(), &info) != 0) {
        target.kind = errno == ENOENT ? ReplaceTarget::Kind::Missing : ReplaceTarget::Kind::Unusable;
        target.error = errno;
        return target;
    }
    target.kind = ReplaceTarget::Kind::Unusable;
    target.error = EINVAL;
    if (S_ISLNK(info.st_mode)) {
        // People keep the notes in a synced folder and link to them: the link is followed to
        // a regular file of the user's own, and the replacement is made beside that file.
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real || ::stat(real.get(), &info) != 0) {
            target.error = errno;
            return target;
        }
        if (info.st_uid != ::geteuid()) {
            target.error = EPERM;
            return target;
        }
        target.path = real.get();
    }
    if (S_ISREG(info.st_mode)) {
        target.kind = ReplaceTarget::Kind::Regular;
        target.permissions = info.st_mode & 0777u;
        target.size = static_cast<std::uint64_t>(info.st_size);
        target.error = 0;
    }
    return target;
}

std::string ReplaceTarget::Beside(std::string_view name) const
{
    return ParentFolder(path) + '/' + std::string(name);
}

HeldOpenFile::HeldOpenFile(const std::string& path)
{
    // The file stays open while it is held: a held key must never come to stand for another
    // file that the system gave the same inode after this one went.
    m_descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {
    };
    if (m_descriptor >= 0 ? ::fstat(m_descriptor, &info) != 0 : ::stat(path.c_str(), &info) != 0) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        return;
    }
    m_held = true;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    HeldOpenFiles& held = heldOpenFiles();
    const std::lock_guard lock(held.mutex);
    held.keys.insert(FileKey(m_device, m_inode));
}

HeldOpenFile::~HeldOpenFile()
{
    if (!m_held)
        return;
    {
        HeldOpenFiles& held = heldOpenFiles();
        const std::lock_guard lock(held.mutex);
        if (auto it = held.keys.find(FileKey(m_device, m_inode)); it != held.keys.end())
            held.keys.erase(it);
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void HeldOpenFile::KeepUntilExit()
{
    // Key and descriptor both stay until the process ends.
    m_held = false;
}

WriteOutcome WriteReplacement(const std::string& targetPath, const std::string& tmpPath, unsigned permissions,
                              const FillFunction& fill, WhenHeldOpen whenHeld)
{
    TextFileWriter tmp(tmpPath, permissions);
    if (!tmp.IsOpen())
        return tmp.Failure();
    // A replacement by the very same bytes is spared: a synced folder would send the whole
    // file to every other machine, for nothing. The temporary file is still opened first, so
    // that a save which could not have been made reports it as a changed one would.
    tmp.CompareWith(targetPath, permissions);
    WriteOutcome outcome;
    try {
        outcome = fill(tmp);
    } catch (...) {
        tmp.Discard();
        throw;
    }
    if (outcome.Replaced() && !tmp.Finish())
        outcome = tmp.Failure();
    if (outcome.Replaced() && tmp.Unchanged()) {
        // The file already is what the rename would have made of it. A held file is refused
        // all the same, so that a writer that tells the user of it does so whatever it wrote;
        // there is nothing to keep waiting.
        tmp.Discard();
        if (isHeldOpen(targetPath))
            return {WriteStep::HeldOpen, 0};
        outcome.unchanged = true;
        return outcome;
    }
    if (outcome.Replaced())
        outcome = giveName(tmp, tmpPath, targetPath);
    if (outcome.Replaced() ||
        (outcome.failed == WriteStep::HeldOpen && whenHeld == WhenHeldOpen::KeepTemporary))
        return outcome;
    tmp.Discard();
    return outcome;
}

WriteOutcome CopyFileOverwrite(const std::string& from, const std::string& to, const std::string& tmpPath,
                               std::stop_token stop)
{
    struct stat info {
    };
    Descriptor source(OpenRegularFile(from, O_RDONLY, &info));
    if (source.get() < 0)
        return {WriteStep::Source, errno};
    return WriteReplacement(to, tmpPath, info.st_mode & 0777u, [&](TextFileWriter& copy) -> WriteOutcome {
        int readError = 0;
        if (!CopyDescriptorInto(source.get(), info.st_size, copy, readError, stop))
            return {WriteStep::Source, readError};
        if (!source.Close())
            return {WriteStep::Source, errno};
        return {};
    });
}

} // namespace platform
