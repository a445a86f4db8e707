#pragma once

#include "platform/fileidentity.h"

#include <optional>

// What became of a replacement of a file: made, or the step that failed and why.
namespace platform
{

enum class WriteStep {
    None,
    /// The name stands for something that is not replaced: not a regular file, a dangling
    /// link, a link to another user's file.
    Target,
    /// The file could not be read when it was loaded, so this run never replaces it.
    Load,
    /// Another program changed the file since this one last read or wrote it: nothing is
    /// written over it before its change is taken in.
    Changed,
    /// Reading what the new version is made from (the old file, the file being copied).
    Source,
    /// The temporary file's open, writes, sync and close.
    Open,
    Write,
    Sync,
    Close,
    /// The file is held open by this process; the temporary file may be kept for later.
    HeldOpen,
    Rename,
    /// After the rename: the new file has the name, but may not be on the disk.
    SyncFolder,
};

struct WriteOutcome {
    WriteStep failed = WriteStep::None;
    /// The errno of the failed step; 0 where no system call failed (held open, the load).
    int error = 0;
    /// Made, and nothing renamed: the file already held exactly these bytes and bits.
    bool unchanged = false;
    /// The new file that the rename put under the name, as it was right after the rename;
    /// nullopt when nothing was renamed.
    std::optional<FileIdentity> made = std::nullopt;

    bool Replaced() const { return failed == WriteStep::None; }
};

} // namespace platform
