#pragma once

#include "platform/fileidentity.h"
#include "platform/writeoutcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform
{

class MappedRange;

/// A new file written in text mode: every LF in memory is CR LF on disk. Whatever stood at
/// its name before (a leftover, a link, a FIFO) is removed first, never written through, and
/// the file is created exclusively with exactly `permissions`. Buffered; the first failure of
/// the open, a write, a flush, the sync or the close is remembered, and Finish() reports it.
class TextFileWriter
{
public:
    explicit TextFileWriter(const std::string& path, unsigned permissions = 0600);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    /// Holds everything back from the new file while it equals the regular file at `path`
    /// (not followed through a link) and that file has exactly `permissions`: only at the
    /// first difference are the equal bytes so far copied over and writing starts. A file that
    /// cannot be compared counts as different from the start.
    void CompareWith(const std::string& path, unsigned permissions);
    /// Ends the comparison for a caller that knows the new file to differ, before anything
    /// was held back: the compared file is then never opened.
    void StopComparing();
    /// Goes on with the compared file's own bytes from here to its end, for a caller that knows
    /// them to be what it would write next: while everything written so far equals the compared
    /// file's start, Finish() then finds the file unchanged without reading them, and the
    /// observer never sees them. False, with nothing done, once the two differ or without a
    /// compared file: the caller writes the rest itself.
    bool ContinueWithComparedRest();
    /// After Finish(): everything written equalled the compared file, which stays as it is;
    /// the new file holds nothing and is to be discarded.
    bool Unchanged() const { return m_unchanged; }

    /// Writes memory text literally, every LF as CR LF.
    void Write(std::string_view text);
    /// Writes bytes that are already in disk form (copied from another file), unchanged.
    void WriteRaw(std::string_view bytes);
    /// WriteRaw() that the observer does not see: its owner is told of the bytes otherwise.
    void WriteRawUnobserved(std::string_view bytes);
    /// Appends `size` bytes at `offset` of the file open as `from`, already in disk form, written
    /// straight from that file's pages: they are never read into memory here, and the observer
    /// does not see them. False, with nothing done, while the file is still being compared (the
    /// caller writes the bytes itself then); otherwise true, any failure kept for Finish(). A
    /// file that became shorter meanwhile fails as a Source step.
    bool CopyRange(int from, std::uint64_t offset, std::uint64_t size);
    /// How many bytes were written so far: where the next byte stands in the new file.
    std::uint64_t Size() const { return m_size; }

    /// From now on `observer` sees every byte the new file gets, in disk form and in order,
    /// also those held back while they equal the compared file.
    void ObserveBytes(std::function<void(std::string_view)> observer) { m_observer = std::move(observer); }

    /// Flushes, syncs to the disk and closes. True only when everything written is on disk.
    bool Finish();
    /// Closes the file if need be and removes it: a short or unused file takes no room.
    void Discard();
    /// After Finish() and a rename to `path`: the finished file's identity as it is now, when
    /// `path` still stands for the very file written through this writer's descriptor;
    /// nullopt otherwise.
    std::optional<FileIdentity> WrittenIdentity(const std::string& path) const;

    /// The first step that failed, with its errno; None while all went well.
    WriteOutcome Failure() const { return m_failure; }

private:
    void flushBuffer();
    void writeOut(const char* data, std::size_t size);
    void startWriteBack();
    void copyRangeThroughMemory(int from, std::uint64_t offset, std::uint64_t size);
    void writeMapped(const MappedRange& window);
    void fail(WriteStep step, int error);
    bool stillEqual(const char* data, std::size_t size);
    void copyEqualPart();
    void openCompared();
    void closeCompared();

    std::string m_path;
    bool m_created = false;
    int m_fd = -1;
    WriteOutcome m_failure;
    std::string m_buffer;
    std::uint64_t m_size = 0;
    /// The finished file as its descriptor showed it just before the close.
    std::optional<FileIdentity> m_finished;
    /// Bytes handed to the file so far, and how many of them the disk has been asked to take.
    std::uint64_t m_written = 0;
    std::uint64_t m_writeBackStarted = 0;
    /// The file compared with, while everything written so far equals its start; -1 once
    /// the two differ (or when there is none), and from then on every byte goes to the file.
    int m_compared = -1;
    std::uint64_t m_comparedSize = 0;
    /// The file to compare with, opened only when the first bytes are written: a caller may
    /// know them to differ before (StopComparing).
    std::string m_comparePath;
    unsigned m_comparePermissions = 0;
    bool m_comparePending = false;
    /// Bytes written so far that equal the compared file's start and are not yet in the file.
    std::uint64_t m_heldBack = 0;
    bool m_unchanged = false;
    std::string m_comparedPiece;
    std::function<void(std::string_view)> m_observer;
};

} // namespace platform
