#pragma once

#include <string>

// The guard that keeps a second copy of the program away from a data folder in use: an
// advisory lock on a file in the folder itself, so that it also holds between sessions with
// different runtime folders and between machines that share the home folder.
namespace store
{

inline constexpr const char* kLockFileName = "Scriva.lock";

class DataFolderLock
{
public:
    enum class State { Held, HeldByAnother, Unavailable };

    DataFolderLock() = default;
    /// Frees the folder; the next copy (a restart) can take it at once.
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    /// Takes the lock on the lock file in `folder` without waiting. Unavailable when the file
    /// cannot be made or the file system has no locks; the copy then runs unguarded, as it
    /// did before the guard existed, and stderr says why.
    State Take(const std::string& folder);

private:
    int m_fd = -1;
};

} // namespace store

namespace store
{

/// Makes the data folder on a first start and takes its lock. False when this copy must leave
/// the notes alone: another copy holds the folder (said to nobody, as the single-instance
/// guard does), or there is no folder that can be used (after an error message naming it, so
/// that the program never opens a new empty notebook somewhere else).
bool ClaimDataFolder(DataFolderLock& lock);

} // namespace store
