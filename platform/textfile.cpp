#include "platform/textfile.h"

#include "platform/filefaults.h"
#include "platform/readahead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform
{
namespace
{

constexpr std::size_t kWriteBufferSize = 1 << 16;
/// How much a writer lets pile up in memory before it asks the disk to start on it.
constexpr std::uint64_t kWriteBackStep = std::uint64_t(2) << 20;

// The store's saves run on the window's thread and on the save worker: the held-open set and
// the fault hook are shared by both, each behind its own lock.

struct HeldOpenPaths {
    std::mutex mutex;
    std::multiset<std::string> paths;
};

HeldOpenPaths& heldOpenPaths()
{
    static HeldOpenPaths held;
    return held;
}

struct FaultHookSlot {
    std::mutex mutex;
    std::shared_ptr<const FileFaultHook> hook;
};

FaultHookSlot& faultHookSlot()
{
    static FaultHookSlot slot;
    return slot;
}

std::shared_ptr<const FileFaultHook> currentFaultHook()
{
    FaultHookSlot& slot = faultHookSlot();
    const std::lock_guard lock(slot.mutex);
    return slot.hook;
}

/// Runs the fault hook for one step: true (with errno set) when the step is to fail.
bool injectedFault(FileStep step, int* shortWrite = nullptr)
{
    // The hook is called outside the lock: a test's hook may wait for the test to go on.
    const std::shared_ptr<const FileFaultHook> hook = currentFaultHook();
    if (!hook)
        return false;
    const int fault = (*hook)(step);
    if (fault == kShortWrite && shortWrite) {
        *shortWrite = 1;
        return false;
    }
    if (fault <= 0)
        return false;
    errno = fault;
    return true;
}

// Every file operation on the store's files goes through these, so that a test can make any
// one of them fail.

int stepOpen(const std::string& path, int flags, mode_t mode = 0, FileStep step = FileStep::Open)
{
    if (injectedFault(step))
        return -1;
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

ssize_t stepRead(int fd, char* buffer, std::size_t size)
{
    if (injectedFault(FileStep::Read))
        return -1;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

ssize_t stepWrite(int fd, const char* data, std::size_t size)
{
    int shortWrite = 0;
    if (injectedFault(FileStep::Write, &shortWrite))
        return -1;
    if (shortWrite && size > 1)
        size /= 2;
    return ::write(fd, data, size);
}

bool stepSync(int fd, FileStep step)
{
    return !injectedFault(step) && ::fsync(fd) == 0;
}

bool stepClose(int fd, FileStep step = FileStep::Close)
{
    const bool faulty = injectedFault(step);
    // The descriptor is gone after close() whatever it returns; it is never closed twice.
    return ::close(fd) == 0 && !faulty;
}

bool stepRename(const std::string& from, const std::string& to)
{
    return !injectedFault(FileStep::Rename) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = stepWrite(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would take nothing again: the disk is full.
        if (written <= 0)
            return false;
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

/// A descriptor that is closed exactly once; Close() tells whether the close went well.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool Close(FileStep step = FileStep::Close) { return stepClose(std::exchange(m_fd, -1), step); }

private:
    int m_fd;
};

/// Opens a file only when it is regular (see FindReplaceTarget()). What the name showed
/// before the open is checked again on the open file, and the open itself never waits:
/// a FIFO or device put in its place meanwhile is refused too. `opened`, if given, gets what
/// that check saw of the open file.
int openRegularFile(const std::string& path, int flags, struct stat* opened = nullptr)
{
    if (FindReplaceTarget(path).kind != ReplaceTarget::Kind::Regular) {
        errno = EINVAL;
        return -1;
    }
    const int fd = stepOpen(path, flags | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (opened)
        *opened = info;
    return fd;
}

/// The whole file as it is on disk. A read error half-way (a directory in place of the file,
/// an I/O error) gives nullopt, never a shortened text that a caller might write back.
std::optional<std::string> readWholeFile(const std::string& path, int openMode)
{
    struct stat info {
    };
    Descriptor file(openRegularFile(path, openMode, &info));
    if (file.get() < 0)
        return std::nullopt;
    std::string bytes;
    std::size_t length = 0;
    const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    bytes.resize(expected + 4096);
    for (;;) {
        if (length == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = stepRead(file.get(), bytes.data() + length, bytes.size() - length);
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

/// Drops every CR of `size` bytes in place, moving whole runs between them at once; the
/// length that is left.
std::size_t dropCarriageReturns(char* begin, std::size_t size)
{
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

std::optional<std::string> readTextMode(const std::string& path, int openMode)
{
    std::optional<std::string> bytes = readWholeFile(path, openMode);
    if (bytes)
        bytes->resize(dropCarriageReturns(bytes->data(), bytes->size()));
    return bytes;
}

bool syncFolder(const std::string& folder)
{
    // Opening and closing the folder are part of its sync, which comes after the rename.
    Descriptor dir(stepOpen(folder, O_RDONLY | O_DIRECTORY, 0, FileStep::SyncFolder));
    if (dir.get() < 0)
        return false;
    const bool synced = stepSync(dir.get(), FileStep::SyncFolder);
    return dir.Close(FileStep::SyncFolder) && synced;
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

bool ReadTextFileForUpdateInPieces(const std::string& path,
                                   const std::function<void(std::string_view)>& onPiece,
                                   std::size_t pieceSize)
{
    Descriptor file(openRegularFile(path, O_RDWR));
    if (file.get() < 0)
        return false;
    // Left uninitialised: only what a read fills takes memory, so a small file costs no more
    // than its size.
    const std::size_t size = std::max<std::size_t>(pieceSize, 1);
    const std::unique_ptr<char[]> piece(new char[size]);
    for (;;) {
        const ssize_t got = stepRead(file.get(), piece.get(), size);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        onPiece(
            std::string_view(piece.get(), dropCarriageReturns(piece.get(), static_cast<std::size_t>(got))));
    }
    return file.Close();
}

namespace
{

/// Whether every byte but the first is an LF exactly when the byte before it is a CR: every
/// LF follows a CR and every CR but a last one stands before an LF. This runs over the whole
/// entry area at each save, so it compares 16 bytes with the 16 before them, one place over,
/// and looks at the result only once a kilobyte.
bool lineEndPairsHold(std::string_view bytes)
{
    const char* const begin = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 1;
#ifdef __SSE2__
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    constexpr std::size_t kBlock = 16;
    constexpr std::size_t kBlocksPerLook = 64;
    while (size > at && size - at >= kBlock) {
        const std::size_t stop = std::min(size - kBlock + 1, at + kBlock * kBlocksPerLook);
        __m128i mismatches = _mm_setzero_si128();
        for (; at < stop; at += kBlock) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at - 1));
            mismatches = _mm_or_si128(mismatches,
                                      _mm_xor_si128(_mm_cmpeq_epi8(here, lfs), _mm_cmpeq_epi8(before, crs)));
        }
        if (_mm_movemask_epi8(mismatches) != 0)
            return false;
    }
#endif
    for (; at < size; ++at) {
        if ((begin[at] == '\n') != (begin[at - 1] == '\r'))
            return false;
    }
    return true;
}

/// The rest of the canonical form, which lineEndPairsHold() leaves out: the text neither
/// starts with an LF nor ends with a CR.
bool endsHold(std::string_view bytes)
{
    return bytes.empty() || (bytes.front() != '\n' && bytes.back() != '\r');
}

} // namespace

bool IsCanonicalDiskText(std::string_view bytes)
{
    return endsHold(bytes) && lineEndPairsHold(bytes);
}

namespace
{

/// The chunks of an open file for a copy, each looked over by `check` (if any) as it is read.
/// A file of more than one chunk is read ahead on a thread of its own, so that its reading
/// and writing go on side by side; a smaller one is read in one go on the caller's thread, and
/// costs no more memory than its size.
ReadAhead copyChunks(int fd, off_t size, ReadAhead::CheckFunction check = {})
{
    return ReadAhead([fd](char* buffer, std::size_t bytes) { return stepRead(fd, buffer, bytes); },
                     std::move(check), kCopyChunkSize, size > static_cast<off_t>(kCopyChunkSize));
}

/// Writes disk bytes as a text-mode read and write would give them back: as they stand
/// where that is the same, otherwise with every CR dropped and every LF as CR LF. `pairsHold`
/// says that lineEndPairsHold() is already known true of bytes around these.
void writeAsText(TextFileWriter& out, std::string_view bytes, bool pairsHold)
{
    if (endsHold(bytes) && (pairsHold || lineEndPairsHold(bytes))) {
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
    struct stat info {
    };
    Descriptor file(openRegularFile(path, O_RDONLY, &info));
    const int fd = file.get();
    if (fd < 0)
        return std::nullopt;

    // Declared after the file: the reader is stopped before the file is closed.
    ReadAhead chunks = copyChunks(fd, info.st_size, lineEndPairsHold);
    // Look for the line, taking lines as a text-mode read does (every CR dropped).
    std::optional<ReadAhead::Chunk> chunk;
    std::string current;
    bool found = false;
    while (!found) {
        chunk = chunks.Next();
        if (!chunk)
            return std::nullopt;
        const std::string_view bytes = chunk->bytes;
        if (bytes.empty())
            return file.Close() ? std::optional<bool>(false) : std::nullopt;
        std::size_t start = 0;
        for (; start < bytes.size() && !found; ++start) {
            const char c = bytes[start];
            if (c == '\n') {
                found = current == line;
                current.clear();
            } else if (c != '\r' && current.size() <= line.size()) {
                current += c;
            }
        }
        chunk->bytes.remove_prefix(start);
    }

    // Copy the rest chunk by chunk. A CR at the end of a chunk waits for the next one, so
    // that a CR LF split between two chunks is still seen as one line end.
    bool heldReturn = false;
    for (;;) {
        std::string_view rest = chunk->bytes;
        if (heldReturn && !rest.empty()) {
            if (rest.front() == '\n') {
                out.WriteRaw("\r\n");
                rest.remove_prefix(1);
            }
            heldReturn = false;
        }
        if (!rest.empty() && rest.back() == '\r') {
            heldReturn = true;
            rest.remove_suffix(1);
        }
        writeAsText(out, rest, chunk->passed);
        chunk = chunks.Next();
        if (!chunk)
            return std::nullopt;
        // A CR still held at the very end is dropped, as text mode drops it.
        if (chunk->bytes.empty())
            return file.Close() ? std::optional<bool>(true) : std::nullopt;
    }
}

bool PathIsTaken(const std::string& path)
{
    struct stat info {
    };
    // A name that cannot even be looked at counts as taken: nothing is made over it.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

ReplaceTarget FindReplaceTarget(const std::string& path)
{
    ReplaceTarget target;
    target.path = path;
    struct stat info {
    };
    if (::lstat(path.c_str(), &info) != 0) {
        target.kind = errno == ENOENT ? ReplaceTarget::Kind::Missing : ReplaceTarget::Kind::Unusable;
        return target;
    }
    target.kind = ReplaceTarget::Kind::Unusable;
    if (S_ISLNK(info.st_mode)) {
        // People keep the notes in a synced folder and link to them: the link is followed to
        // a regular file of the user's own, and the replacement is made beside that file.
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real || ::stat(real.get(), &info) != 0 || info.st_uid != ::geteuid())
            return target;
        target.path = real.get();
    }
    if (S_ISREG(info.st_mode)) {
        target.kind = ReplaceTarget::Kind::Regular;
        target.permissions = info.st_mode & 0777u;
    }
    return target;
}

std::string ReplaceTarget::Beside(std::string_view name) const
{
    return parentFolder(path) + '/' + std::string(name);
}

HeldOpenFile::HeldOpenFile(std::string path) : m_path(std::move(path))
{
    HeldOpenPaths& held = heldOpenPaths();
    const std::lock_guard lock(held.mutex);
    held.paths.insert(m_path);
}

HeldOpenFile::~HeldOpenFile()
{
    if (m_kept)
        return;
    HeldOpenPaths& held = heldOpenPaths();
    const std::lock_guard lock(held.mutex);
    if (auto it = held.paths.find(m_path); it != held.paths.end())
        held.paths.erase(it);
}

void HeldOpenFile::KeepUntilExit()
{
    m_kept = true;
}

bool IsHeldOpen(const std::string& path)
{
    HeldOpenPaths& held = heldOpenPaths();
    const std::lock_guard lock(held.mutex);
    return held.paths.count(path) > 0;
}

TextFileWriter::TextFileWriter(const std::string& path, unsigned permissions) : m_path(path)
{
    // A leftover of this name, whatever it is, is never written through: it goes, and only a
    // file made new here is written. Mostly there is none, and the save is spared the unlink.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    m_fd = stepOpen(path, flags, 0600);
    if (m_fd < 0 && errno == EEXIST) {
        ::unlink(path.c_str());
        m_fd = stepOpen(path, flags, 0600);
    }
    m_created = m_fd >= 0;
    // Exactly these bits, whatever the umask says.
    if (m_created && ::fchmod(m_fd, static_cast<mode_t>(permissions)) != 0)
        m_failed = true;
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
        writeOut(bytes.data(), bytes.size());
        return;
    }
    m_buffer.append(bytes);
}

void TextFileWriter::flushBuffer()
{
    if (!m_buffer.empty())
        writeOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void TextFileWriter::writeOut(const char* data, std::size_t size)
{
    if (m_failed)
        return;
    if (!writeAll(m_fd, data, size)) {
        m_failed = true;
        return;
    }
    m_written += size;
#ifdef __linux__
    // A large file goes to the disk while the rest is still being written, not all at once in
    // the sync at the end: the sync that the user waits for finds most of it done. Only a
    // start is asked for here; whether it all arrived is still the sync's to say.
    if (m_written - m_writeBackStarted >= kWriteBackStep) {
        ::sync_file_range(m_fd, static_cast<off_t>(m_writeBackStarted),
                          static_cast<off_t>(m_written - m_writeBackStarted), SYNC_FILE_RANGE_WRITE);
        m_writeBackStarted = m_written;
    }
#endif
}

bool TextFileWriter::Finish()
{
    if (m_fd < 0)
        return false;
    flushBuffer();
    if (!stepSync(m_fd, FileStep::Sync))
        m_failed = true;
    if (!stepClose(std::exchange(m_fd, -1)))
        m_failed = true;
    return !m_failed;
}

void TextFileWriter::Discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (std::exchange(m_created, false))
        ::unlink(m_path.c_str());
}

Replacement ReplaceFile(const std::string& tmpPath, const std::string& targetPath)
{
    if (IsHeldOpen(targetPath))
        return Replacement::HeldOpen;
    if (!stepRename(tmpPath, targetPath))
        return Replacement::Failed;
    return syncFolder(parentFolder(targetPath)) ? Replacement::Replaced : Replacement::Failed;
}

bool CopyFileOverwrite(const std::string& from, const std::string& to, const std::string& tmpPath)
{
    struct stat info {
    };
    Descriptor source(openRegularFile(from, O_RDONLY, &info));
    if (source.get() < 0)
        return false;
    TextFileWriter copy(tmpPath, info.st_mode & 0777u);
    if (!copy.IsOpen())
        return false;
    {
        ReadAhead chunks = copyChunks(source.get(), info.st_size);
        for (;;) {
            const std::optional<ReadAhead::Chunk> chunk = chunks.Next();
            if (!chunk) {
                copy.Discard();
                return false;
            }
            if (chunk->bytes.empty())
                break;
            copy.WriteRaw(chunk->bytes);
        }
    }
    if (!source.Close() || !copy.Finish() || ReplaceFile(tmpPath, to) != Replacement::Replaced) {
        copy.Discard();
        return false;
    }
    return true;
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

namespace platform
{

FileFaultHook SetFileFaultHook(FileFaultHook hook)
{
    auto next = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
    FaultHookSlot& slot = faultHookSlot();
    const std::lock_guard lock(slot.mutex);
    const std::shared_ptr<const FileFaultHook> previous = std::exchange(slot.hook, std::move(next));
    return previous ? *previous : FileFaultHook();
}

} // namespace platform
