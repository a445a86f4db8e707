#include "platform/textread.h"

#include "platform/filesteps.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform
{
namespace
{

/// The whole file as it is on disk. A read error half-way (a directory in place of the file,
/// an I/O error) gives nullopt, never a shortened text that a caller might write back.
std::optional<std::string> readWholeFile(const std::string& path, int openMode)
{
    struct stat info {
    };
    Descriptor file(OpenRegularFile(path, openMode, &info));
    if (file.get() < 0)
        return std::nullopt;
    std::string bytes;
    std::size_t length = 0;
    const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    bytes.resize(expected + 4096);
    for (;;) {
        if (length == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = StepRead(file.get(), bytes.data() + length, bytes.size() - length);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    bytes.resize(length);
    if (!file.Close())
        return std::nullopt;
    return bytes;
}

} // namespace

std::size_t DropCarriageReturns(char* begin, std::size_t size)
{
    // Whole runs between the CRs are moved at once.
    char* const end = begin + size;
    char* cr = static_cast<char*>(std::memchr(begin, '\r', size));
    if (!cr)
        return size;
    char* out = cr;
    const char* in = cr + 1;
    while (in < end) {
        const char* next =
            static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
        const char* stop = next ? next : end;
        std::memmove(out, in, static_cast<std::size_t>(stop - in));
        out += stop - in;
        in = next ? next + 1 : end;
    }
    return static_cast<std::size_t>(out - begin);
}

std::string_view TextOfLine(std::string_view raw, std::string& scratch)
{
    const void* cr = std::memchr(raw.data(), '\r', raw.size());
    if (!cr)
        return raw;
    if (cr == raw.data() + raw.size() - 1)
        return raw.substr(0, raw.size() - 1);
    scratch.assign(raw);
    scratch.resize(DropCarriageReturns(scratch.data(), scratch.size()));
    return scratch;
}

std::optional<std::string> ReadTextFileForUpdate(const std::string& path)
{
    std::optional<std::string> bytes = readWholeFile(path, O_RDWR);
    if (bytes)
        bytes->resize(DropCarriageReturns(bytes->data(), bytes->size()));
    return bytes;
}

bool ReadFileForUpdateInPieces(const std::string& path,
                               const std::function<bool(char*, std::size_t)>& onPiece, std::size_t pieceSize,
                               FileIdentity* unchanged)
{
    struct stat opened {
    };
    Descriptor file(OpenRegularFile(path, O_RDWR, &opened));
    if (file.get() < 0)
        return false;
    // Left uninitialised: only what a read fills takes memory, so a small file costs no more
    // than its size.
    const std::size_t size = std::max<std::size_t>(pieceSize, 1);
    const std::unique_ptr<char[]> piece(new char[size]);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = StepRead(file.get(), piece.get(), size);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
        if (!onPiece(piece.get(), static_cast<std::size_t>(got)))
            return false;
    }
    if (unchanged) {
        // What was read is the file's whole content only if nothing wrote to it meanwhile.
        const FileIdentity before = IdentityOf(opened);
        const std::optional<FileIdentity> after = IdentityOfDescriptor(file.get());
        *unchanged = after && *after == before && static_cast<std::uint64_t>(before.size) == total
                         ? before
                         : FileIdentity{};
    }
    return file.Close();
}

bool ReadFileForUpdateInLines(const std::string& path,
                              const std::function<bool(char*, std::size_t, bool)>& onLines,
                              std::size_t pieceSize)
{
    struct stat opened {
    };
    Descriptor file(OpenRegularFile(path, O_RDWR, &opened));
    if (file.get() < 0)
        return false;
    // A small file takes a buffer no larger than itself (and one byte, to see its end); left
    // uninitialised, as only what a read fills is looked at.
    std::size_t size = std::max<std::size_t>(
        std::min<std::uint64_t>(pieceSize,
                                static_cast<std::uint64_t>(std::max<off_t>(opened.st_size, 0)) + 1),
        1);
    std::unique_ptr<char[]> buffer(new char[size]);
    // The start of the line that the previous piece cut, moved to the buffer's front.
    std::size_t held = 0;
    for (;;) {
        if (held == size) {
            std::unique_ptr<char[]> larger(new char[size * 2]);
            std::memcpy(larger.get(), buffer.get(), held);
            buffer = std::move(larger);
            size *= 2;
        }
        const ssize_t got = StepRead(file.get(), buffer.get() + held, size - held);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const std::size_t filled = held + static_cast<std::size_t>(got);
        // Only the new bytes can hold a line feed: the held ones had none.
        const void* lf = ::memrchr(buffer.get() + held, '\n', static_cast<std::size_t>(got));
        if (!lf) {
            held = filled;
            continue;
        }
        const std::size_t lines = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.get()) + 1;
        if (!onLines(buffer.get(), lines, false))
            return false;
        held = filled - lines;
        std::memmove(buffer.get(), buffer.get() + lines, held);
    }
    if (!onLines(buffer.get(), held, true))
        return false;
    return file.Close();
}

bool OnlyLineEndCarriageReturns(std::string_view bytes)
{
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
#if defined(__SSE2__)
    // 32 bytes a step, each compared with the byte after it; the step leaves room for that byte.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    auto strayIn = [&](std::size_t from) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + 1));
        return _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr));
    };
    for (; at + 32 < size; at += 32) {
        if (_mm_movemask_epi8(_mm_or_si128(strayIn(at), strayIn(at + 16))))
            return false;
    }
#endif
    for (; at + 1 < size; ++at) {
        if (data[at] == '\r' && data[at + 1] != '\n')
            return false;
    }
    return true;
}

bool ReadTextFileForUpdateInPieces(const std::string& path,
                                   const std::function<void(std::string_view)>& onPiece,
                                   std::size_t pieceSize)
{
    return ReadFileForUpdateInPieces(
        path,
        [&onPiece](char* bytes, std::size_t size) {
            onPiece(std::string_view(bytes, DropCarriageReturns(bytes, size)));
            return true;
        },
        pieceSize);
}

} // namespace platform
