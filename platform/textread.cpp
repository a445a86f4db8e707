#include "platform/textread.h"

#include "platform/filesteps.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>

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
