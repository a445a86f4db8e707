#include "platform/textcopy.h"

#include "platform/filesteps.h"
#include "platform/linecursor.h"
#include "platform/lineends.h"
#include "platform/textfilewriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <utility>

namespace platform
{
namespace
{

/// Writes disk bytes as a text-mode read and write would give them back: as they stand
/// where that is the same, otherwise with every CR dropped and every LF as CR LF. `pairsHold`
/// says that LineEndPairsHold() is already known true of bytes around these. True when they
/// went as they stand.
bool writeAsText(TextFileWriter& out, std::string_view bytes, bool pairsHold)
{
    if (LineEndsHoldAtTheEnds(bytes) && (pairsHold || LineEndPairsHold(bytes))) {
        out.WriteRaw(bytes);
        return true;
    }
    std::string text(bytes);
    std::erase(text, '\r');
    out.Write(text);
    return false;
}

/// Skips the chunks up to the end of the line that `search` looks for. The chunk with what
/// follows that line, its start removed; the empty end chunk when no line equals it; nullopt
/// when a read failed.
std::optional<ReadAhead::Chunk> skipToAfterLine(ReadAhead& chunks, LineEndSearch& search)
{
    for (;;) {
        std::optional<ReadAhead::Chunk> chunk = chunks.Next();
        if (!chunk || chunk->bytes.empty())
            return chunk;
        if (const std::optional<std::size_t> read = search.Feed(chunk->bytes)) {
            chunk->bytes.remove_prefix(*read);
            return chunk;
        }
    }
}

} // namespace

ReadAhead CopyChunks(int fd, off_t size, int& readError, ReadAhead::CheckFunction check)
{
    return ReadAhead(
        [fd, &readError, bypassed = FileFaultsBypassed::Active()](char* buffer, std::size_t bytes) {
            std::optional<FileFaultsBypassed> bypass;
            if (bypassed)
                bypass.emplace();
            const ssize_t got = StepRead(fd, buffer, bytes);
            if (got < 0)
                readError = errno;
            return got;
        },
        // A small file takes a chunk of its own size, not a whole one.
        std::move(check), static_cast<std::size_t>(std::clamp<off_t>(size, 1, kCopyChunkSize)),
        size > static_cast<off_t>(kCopyChunkSize));
}

bool CopyDescriptorInto(int fd, off_t size, TextFileWriter& out, int& readError, std::stop_token stop)
{
    ReadAhead chunks = CopyChunks(fd, size, readError);
    for (;;) {
        if (stop.stop_requested()) {
            readError = ECANCELED;
            return false;
        }
        const std::optional<ReadAhead::Chunk> chunk = chunks.Next();
        if (!chunk)
            return false;
        if (chunk->bytes.empty())
            return true;
        out.WriteRaw(chunk->bytes);
    }
}

std::optional<CopiedText> CopyTextAfterLine(const std::string& path, std::string_view line,
                                            TextFileWriter& out, int* error)
{
    int readError = 0;
    auto failed = [&](int cause) {
        if (error)
            *error = cause;
        return std::nullopt;
    };
    struct stat info {
    };
    Descriptor file(OpenRegularFile(path, O_RDONLY, &info));
    const int fd = file.get();
    if (fd < 0)
        return failed(errno);
    CopiedText copied;
    auto closed = [&]() -> std::optional<CopiedText> {
        // What was read is the file the identity names only when nothing about it moved.
        const std::optional<FileIdentity> after = IdentityOfDescriptor(fd);
        if (after && *after == IdentityOf(info) &&
            copied.from + copied.size == static_cast<std::uint64_t>(info.st_size))
            copied.source = after;
        if (!file.Close())
            return failed(errno);
        return copied;
    };

    // Declared after the file: the reader is stopped before the file is closed.
    ReadAhead chunks = CopyChunks(fd, info.st_size, readError, LineEndPairsHold);
    LineEndSearch search(line);
    std::optional<ReadAhead::Chunk> chunk = skipToAfterLine(chunks, search);
    if (!chunk)
        return failed(readError);
    if (!search.Found())
        return closed();
    copied.found = true;
    copied.from = *search.Found();
    copied.to = out.Size();
    copied.verbatim = true;

    // Copy the rest chunk by chunk. A CR at the end of a chunk waits for the next one, so
    // that a CR LF split between two chunks is still seen as one line end.
    bool heldReturn = false;
    for (;;) {
        std::string_view rest = chunk->bytes;
        copied.size += rest.size();
        if (heldReturn && !rest.empty()) {
            if (rest.front() == '\n') {
                out.WriteRaw("\r\n");
                rest.remove_prefix(1);
            } else {
                copied.verbatim = false;
            }
            heldReturn = false;
        }
        if (!rest.empty() && rest.back() == '\r') {
            heldReturn = true;
            rest.remove_suffix(1);
        }
        if (!writeAsText(out, rest, chunk->passed))
            copied.verbatim = false;
        chunk = chunks.Next();
        if (!chunk)
            return failed(readError);
        // A CR still held at the very end is dropped, as text mode drops it.
        if (chunk->bytes.empty()) {
            copied.verbatim = copied.verbatim && !heldReturn;
            return closed();
        }
    }
}

} // namespace platform
