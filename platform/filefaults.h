#pragma once

#include <functional>

// The seam through which tests make the file operations of platform/filesteps fail: every
// open, read, write, sync, close and rename that the note store makes on its files passes
// the hook first. Without a hook everything runs as it is.
namespace platform
{

/// SyncFolder covers the open, the fsync and the close of the folder after a rename.
enum class FileStep { Open, Read, Write, Sync, Close, Rename, SyncFolder };

/// What a hook makes of one step: 0 lets it run; an errno value makes it fail with that
/// error; kShortWrite lets a write take only part of its bytes.
using FileFaultHook = std::function<int(FileStep)>;
inline constexpr int kShortWrite = -1;

/// Installs `hook` (an empty one removes it) and returns the previous one. The hook is called
/// on whichever thread makes the step: the window's thread, the store's save worker, or the
/// thread that reads a large file ahead of its copy.
FileFaultHook SetFileFaultHook(FileFaultHook hook);

/// While one lives, the steps that its thread makes pass the hook by: a precaution beside a
/// write (a kept version) must neither fail that write nor count among its steps. A copy's
/// read-ahead thread takes over the state of the thread that starts the copy.
class FileFaultsBypassed
{
public:
    FileFaultsBypassed();
    ~FileFaultsBypassed();
    FileFaultsBypassed(const FileFaultsBypassed&) = delete;
    FileFaultsBypassed& operator=(const FileFaultsBypassed&) = delete;

    /// Whether the calling thread's steps pass the hook by now.
    static bool Active();

private:
    bool m_previous;
};

} // namespace platform
