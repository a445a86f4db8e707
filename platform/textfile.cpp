#include "platform/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform
{
namespace
{

constexpr std::size_t kWriteBufferSize = 1 << 16;

std::multiset<std::string>& heldOpenPaths()
{
    static std::multiset<std::string> paths;
    return paths;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string parentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// The whole file as it is on disk. A read error half-way (a directory in place of the file,
/// an I/O error) gives nullopt, never a shortened text that a caller might write back.
std::optional<std::string> readWholeFile(const std::string& path, int openMode)
{
    const int fd = ::open(path.c_str(), openMode | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    std::size_t length = 0;
    struct stat info {
    };
    const std::size_t expected =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    bytes.resize(expected + 4096);
    for (;;) {
        if (length == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    bytes.resize(length);
    ::close(fd);
    return bytes;
}

/// Drops every CR in place, moving whole runs between them at once.
void dropCarriageReturns(std::string& bytes)
{
    char* const begin = bytes.data();
    char* const end = begin + bytes.size();
    char* cr = static_cast<char*>(std::memchr(begin, '\r', bytes.size()));
    if (!cr)
        return;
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
    bytes.resize(static_cast<std::size_t>(out - begin));
}

std::optional<std::string> readTextMode(const std::string& path, int openMode)
{
    std::optional<std::string> bytes = readWholeFile(path, openMode);
    if (bytes)
        dropCarriageReturns(*bytes);
    return bytes;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<std::string> ReadTextFile(const std::string& path)
{
    return readTextMode(path, O_RDONLY);
}

std::optional<std::string> ReadTextFileForUpdate(const std::string& path)
{
    return readTextMode(path, O_RDWR);
}

bool IsCanonicalDiskText(std::string_view bytes)
{
    // Every LF must follow a CR and every CR must stand before an LF. This runs over the
    // whole entry area at each save, so where it can it looks at 16 bytes at a time.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    bool previousIsCr = false;
#ifdef __SSE2__
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lfs)));
        const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, crs)));
        if ((lf | cr) == 0) {
            previousIsCr = false;
            continue;
        }
        if (lf & ~((cr << 1) | (previousIsCr ? 1u : 0u)))
            return false;
        const unsigned crWithoutLf = cr & ~(lf >> 1);
        // Only a CR in the last byte may find its LF in the next block.
        if (crWithoutLf & 0x7fffu)
            return false;
        if (crWithoutLf && (end - p == 16 || p[16] != '\n'))
            return false;
        previousIsCr = (cr & 0x8000u) != 0;
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n' && !previousIsCr)
            return false;
        if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
            return false;
        previousIsCr = *p == '\r';
    }
    return true;
}

namespace
{

/// Reads up to buffer.size() bytes; 0 at the end of the file, -1 on an error.
ssize_t readChunk(int fd, std::string& buffer)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

/// Writes disk bytes as a text-mode read and write would give them back: as they stand
/// where that is the same, otherwise with every CR dropped and every LF as CR LF.
void writeAsText(TextFileWriter& out, std::string_view bytes)
{
    if (IsCanonicalDiskText(bytes)) {
        out.WriteRaw(bytes);
        return;
    }
    std::string text(bytes);
    std::erase(text, '\r');
    out.Write(text);
}

} // namespace

std::optional<bool> CopyTextAfterLine(const std::string& path, std::string_view line, TextFileWriter& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    std::string buffer(std::size_t(1) << 18, '\0');
    // Look for the line, taking lines as a text-mode read does (every CR dropped).
    std::string current;
    std::size_t start = 0;
    std::size_t length = 0;
    bool found = false;
    while (!found) {
        const ssize_t got = readChunk(fd, buffer);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return false;
        length = static_cast<std::size_t>(got);
        for (start = 0; start < length && !found; ++start) {
            const char c = buffer[start];
            if (c == '\n') {
                found = current == line;
                current.clear();
            } else if (c != '\r' && current.size() <= line.size()) {
                current += c;
            }
        }
    }

    // Copy the rest chunk by chunk. A CR at the end of a chunk waits for the next one, so
    // that a CR LF split between two chunks is still seen as one line end.
    bool heldReturn = false;
    for (;;) {
        std::string_view chunk(buffer.data() + start, length - start);
        if (heldReturn && !chunk.empty()) {
            if (chunk.front() == '\n') {
                out.WriteRaw("\r\n");
                chunk.remove_prefix(1);
            }
            heldReturn = false;
        }
        if (!chunk.empty() && chunk.back() == '\r') {
            heldReturn = true;
            chunk.remove_suffix(1);
        }
        writeAsText(out, chunk);
        const ssize_t got = readChunk(fd, buffer);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return true; // a CR still held at the very end is dropped, as text mode drops it
        start = 0;
        length = static_cast<std::size_t>(got);
    }
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

HeldOpenFile::HeldOpenFile(std::string path) : m_path(std::move(path))
{
    heldOpenPaths().insert(m_path);
}

HeldOpenFile::~HeldOpenFile()
{
    if (m_kept)
        return;
    auto& paths = heldOpenPaths();
    if (auto it = paths.find(m_path); it != paths.end())
        paths.erase(it);
}

void HeldOpenFile::KeepUntilExit()
{
    m_kept = true;
}

bool IsHeldOpen(const std::string& path)
{
    return heldOpenPaths().count(path) > 0;
}

TextFileWriter::TextFileWriter(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_buffer.reserve(kWriteBufferSize);
}

TextFileWriter::~TextFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TextFileWriter::Write(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            WriteRaw(text.substr(start));
            return;
        }
        WriteRaw(text.substr(start, lf - start));
        WriteRaw("\r\n");
        start = lf + 1;
    }
}

void TextFileWriter::WriteRaw(std::string_view bytes)
{
    if (m_fd < 0)
        return;
    if (m_buffer.size() + bytes.size() > kWriteBufferSize)
        flushBuffer();
    if (bytes.size() >= kWriteBufferSize) {
        if (!m_failed && !writeAll(m_fd, bytes.data(), bytes.size()))
            m_failed = true;
        return;
    }
    m_buffer.append(bytes);
}

void TextFileWriter::flushBuffer()
{
    if (!m_buffer.empty() && !m_failed && !writeAll(m_fd, m_buffer.data(), m_buffer.size()))
        m_failed = true;
    m_buffer.clear();
}

bool TextFileWriter::Finish()
{
    if (m_fd < 0)
        return false;
    flushBuffer();
    if (::fsync(m_fd) != 0)
        m_failed = true;
    if (::close(m_fd) != 0)
        m_failed = true;
    m_fd = -1;
    return !m_failed;
}

bool ReplaceFile(const std::string& tmpPath, const std::string& targetPath)
{
    if (IsHeldOpen(targetPath))
        return false;
    if (::rename(tmpPath.c_str(), targetPath.c_str()) != 0)
        return false;
    syncFolder(parentFolder(targetPath));
    return true;
}

bool CopyFileOverwrite(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(from, ec))
        return false;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

bool CreatePrivateFolder(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    struct stat info {
    };
    if (::stat(trimmed.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::string parent = parentFolder(trimmed);
    if (parent != trimmed && !CreatePrivateFolder(parent))
        return false;
    return ::mkdir(trimmed.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace platform
