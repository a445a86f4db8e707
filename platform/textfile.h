#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Text-mode files as the note store uses them: on disk every line ends CR LF, in memory
// with a single LF. Reading drops every CR; writing turns every LF into CR LF. The same
// on every platform, so a data file moves between systems unchanged.
namespace platform
{

class TextFileWriter;

/// How much of a file the copies below read, and write, at a time: enough that a large file
/// is not mostly system calls; little enough that a chunk is still in the cache when it is
/// written out, and that no write is so large that it slows (writes of 4 MiB or more into a
/// new file ran up to three times slower right after a large load).
inline constexpr std::size_t kCopyChunkSize = std::size_t(1) << 20;

/// Copies, in text mode, everything that follows the first line equal to `line` in the file
/// at `path` to `out`. Parts whose line ends are already CR LF go through as they stand, in
/// chunks, so a large file is neither held in memory nor converted. nullopt when the file
/// cannot be opened or read to its end; false when no line equals `line` (nothing copied).
std::optional<bool> CopyTextAfterLine(const std::string& path, std::string_view line, TextFileWriter& out);

/// Whether every CR stands before an LF and every LF after a CR: text that reads in text
/// mode and writes back to exactly the same bytes.
bool IsCanonicalDiskText(std::string_view bytes);

/// Reads a whole file in text mode. nullopt when it cannot be opened or read to its end.
/// Only a regular file is read (see FindReplaceTarget()); a FIFO, device or socket counts as
/// a file that cannot be opened, and nothing waits for it.
std::optional<std::string> ReadTextFile(const std::string& path);

/// The same, but the file must also open for writing ("r+t"): a missing file, a directory
/// or a read-only file gives nullopt.
std::optional<std::string> ReadTextFileForUpdate(const std::string& path);

/// Reads a file as ReadTextFileForUpdate() does, but hands its text to `onPiece` in pieces
/// of at most `pieceSize` bytes (every CR dropped) and never holds it whole. False when the
/// file cannot be opened or read to its end: the pieces handed over so far are then no
/// file's text and are to be thrown away.
bool ReadTextFileForUpdateInPieces(const std::string& path,
                                   const std::function<void(std::string_view)>& onPiece,
                                   std::size_t pieceSize = std::size_t(1) << 20);

/// Whether anything stands at `path`: a file of any kind, or a link, dangling or not.
bool PathIsTaken(const std::string& path);

/// What stands at a name that the store replaces, and which file the replacement goes over.
struct ReplaceTarget {
    enum class Kind { Missing, Regular, Unusable };
    Kind kind = Kind::Missing;
    /// The file the rename replaces: the path itself, or, for a symbolic link to a regular
    /// file of the user's own, that file, so that the link stays a link.
    std::string path;
    /// Its permission bits, which the replacement keeps; 0600 for a new file.
    unsigned permissions = 0600;

    /// The file `name` in the folder of `path`, where a replacement for it is written.
    std::string Beside(std::string_view name) const;
};

/// Missing when nothing stands at `path`; Regular for a regular file, or a link to a regular
/// file that the user owns; Unusable for anything else (a FIFO, device, socket or folder, a
/// dangling link, a link to another user's file), which counts as a file that cannot be opened.
ReplaceTarget FindReplaceTarget(const std::string& path);

/// While an object of this class lives, the file counts as held open by a stream of this
/// process, and ReplaceFile() refuses to replace it, as Windows refuses to delete a file
/// that a stream holds open.
class HeldOpenFile
{
public:
    explicit HeldOpenFile(std::string path);
    ~HeldOpenFile();
    HeldOpenFile(const HeldOpenFile&) = delete;
    HeldOpenFile& operator=(const HeldOpenFile&) = delete;

    /// Keeps the file held until the process ends (a load cut short by an error).
    void KeepUntilExit();

private:
    std::string m_path;
    bool m_kept = false;
};

bool IsHeldOpen(const std::string& path);

/// A new file written in text mode. Whatever stood at its name before (a leftover, a link, a
/// FIFO) is removed first, never written through, and the file is created exclusively with
/// exactly `permissions`. Buffered; every failure of a write, a flush, the sync or the close
/// is remembered, and Finish() reports it.
class TextFileWriter
{
public:
    explicit TextFileWriter(const std::string& path, unsigned permissions = 0600);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    /// Writes memory text literally, every LF as CR LF.
    void Write(std::string_view text);
    /// Writes bytes that are already in disk form (copied from another file), unchanged.
    void WriteRaw(std::string_view bytes);

    /// Flushes, syncs to the disk and closes. True only when everything written is on disk.
    bool Finish();
    /// Closes the file if need be and removes it: a short or unused file takes no room.
    void Discard();

private:
    void flushBuffer();
    void writeOut(const char* data, std::size_t size);

    std::string m_path;
    bool m_created = false;
    int m_fd = -1;
    bool m_failed = false;
    std::string m_buffer;
    /// Bytes handed to the file so far, and how many of them the disk has been asked to take.
    std::uint64_t m_written = 0;
    std::uint64_t m_writeBackStarted = 0;
};

enum class Replacement { Replaced, HeldOpen, Failed };

/// Atomically gives `tmpPath` the name `targetPath` and syncs the folder. Refuses, leaving
/// both files as they are, while `targetPath` is held open (HeldOpenFile). Failed when the
/// rename is refused (both files stay) or when the folder could not be synced after it (the
/// new file then has the name, but may not be on the disk).
Replacement ReplaceFile(const std::string& tmpPath, const std::string& targetPath);

/// Copies the regular file `from` over `to` as a replacement is made: completely into a new
/// `tmpPath` with the permission bits of `from`, synced, then renamed. False, with `to` as it
/// was and no `tmpPath` left, when `from` is missing or not regular or any step failed.
bool CopyFileOverwrite(const std::string& from, const std::string& to, const std::string& tmpPath);

/// Creates a folder and its missing parents, each new one private to the user (0700).
bool CreatePrivateFolder(const std::string& path);

} // namespace platform
