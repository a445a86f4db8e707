#pragma once

#include "platform/fileidentity.h"
#include "platform/readahead.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>

// Copying a large file into a new one chunk by chunk, never holding it whole.
namespace platform
{

class TextFileWriter;

/// How much of a file the copies read, and write, at a time: enough that a large file is not
/// mostly system calls; little enough that a chunk is still in the cache when it is written
/// out, and that no write is so large that it slows (writes of 4 MiB or more into a new file
/// ran up to three times slower right after a large load).
inline constexpr std::size_t kCopyChunkSize = std::size_t(1) << 20;

/// The chunks of an open file for a copy, each looked over by `check` (if any) as it is read.
/// A file of more than one chunk is read ahead on a thread of its own, so that its reading
/// and writing go on side by side; a smaller one is read in one go on the caller's thread, and
/// costs no more memory than its size. A failed read leaves its errno in `readError`, which
/// must outlive the chunks.
ReadAhead CopyChunks(int fd, off_t size, int& readError, ReadAhead::CheckFunction check = {});

/// Copies the whole of the file open as `fd` (`size` bytes by its last look) into `out` as it
/// stands, from the descriptor's offset on. False when a read failed, its errno in `readError`,
/// or when `stop` was asked for between two chunks (ECANCELED).
bool CopyDescriptorInto(int fd, off_t size, TextFileWriter& out, int& readError, std::stop_token stop = {});

/// What a copy of the text after a line found and did.
struct CopiedText {
    /// A line equal to the one asked for was found, and everything after it copied.
    bool found = false;
    /// Where the copied part starts in the file copied from, and in the file written.
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    /// How many bytes followed the line in the file copied from.
    std::uint64_t size = 0;
    /// Every one of those bytes went over as it stood, none dropped or added: the written
    /// file holds them at `to` exactly as the source held them at `from`.
    bool verbatim = false;
    /// The file copied from, the same from the open to the last byte; nullopt when its
    /// identity changed meanwhile or its size was not what was read.
    std::optional<FileIdentity> source;
};

/// Copies, in text mode, everything that follows the first line equal to `line` in the file
/// at `path` to `out` (the line found as LineEndSearch finds it). Parts whose line ends are
/// already CR LF go through as they stand, in chunks, so a large file is neither held in
/// memory nor converted. nullopt when the file cannot be opened or read to its end (its errno
/// in `error`, if given); `found` false when no line equals `line` (nothing copied).
std::optional<CopiedText> CopyTextAfterLine(const std::string& path, std::string_view line,
                                            TextFileWriter& out, int* error = nullptr);

} // namespace platform
