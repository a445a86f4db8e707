#include "platform/textfilewriter.h"

#include "platform/filesteps.h"
#include "platform/linecursor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform
{
namespace
{

constexpr std::size_t kWriteBufferSize = 1 << 16;
/// How much a writer lets pile up in memory before it asks the disk to start on it.
constexpr std::uint64_t kWriteBackStep = std::uint64_t(2) << 20;
/// How much one write hands over: larger calls wrote no faster, and up to three times slower
/// right after a large load.
constexpr std::size_t kWriteSize = std::size_t(1) << 20;
/// How much of the compared file is read at once.
constexpr std::size_t kComparePiece = std::size_t(1) << 20;

/// Reads exactly `size` bytes at `offset`. Not a step of the store's own: a comparison that
/// cannot read only means the bytes are written.
bool readAt(int fd, std::uint64_t offset, char* into, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        into += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

TextFileWriter::TextFileWriter(const std::string& path, unsigned permissions) : m_path(path)
{
    // A leftover of this name, whatever it is, is never written through: it goes, and only a
    // file made new here is written. Mostly there is none, and the save is spared the unlink.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    m_fd = StepOpen(path, flags, 0600);
    if (m_fd < 0 && errno == EEXIST) {
        ::unlink(path.c_str());
        m_fd = StepOpen(path, flags, 0600);
    }
    m_created = m_fd >= 0;
    if (!m_created)
        fail(WriteStep::Open, errno);
    // Exactly these bits, whatever the umask says.
    else if (::fchmod(m_fd, static_cast<mode_t>(permissions)) != 0)
        fail(WriteStep::Open, errno);
    m_buffer.reserve(kWriteBufferSize);
}

TextFileWriter::~TextFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    closeCompared();
}

std::optional<FileIdentity> TextFileWriter::WrittenIdentity(const std::string& path) const
{
    // A rename changes the file's change time, so its identity is taken anew; the device and
    // inode tell that the name still stands for this file and not one another program put there.
    const std::optional<FileIdentity> now = IdentityOfPath(path);
    if (!m_finished || !now || !now->SameFileAs(*m_finished))
        return std::nullopt;
    return now;
}

void TextFileWriter::CompareWith(const std::string& path, unsigned permissions)
{
    closeCompared();
    m_comparePending = m_fd >= 0;
    m_comparePath = path;
    m_comparePermissions = permissions;
}

void TextFileWriter::StopComparing()
{
    m_comparePending = false;
    if (m_compared >= 0)
        copyEqualPart();
}

void TextFileWriter::openCompared()
{
    if (!std::exchange(m_comparePending, false) || m_fd < 0)
        return;
    // A link is replaced as a link: what it leads to is no reason to leave it.
    const int fd = ::open(m_comparePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {
    };
    // A replacement also gives the file its permission bits; different bits are a change.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & 0777u) != (m_comparePermissions & 0777u)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_compared = fd;
    m_comparedSize = static_cast<std::uint64_t>(info.st_size);
}

void TextFileWriter::closeCompared()
{
    m_comparePending = false;
    if (m_compared >= 0)
        ::close(std::exchange(m_compared, -1));
    m_comparedPiece.clear();
    m_comparedPiece.shrink_to_fit();
}

bool TextFileWriter::stillEqual(const char* data, std::size_t size)
{
    if (m_heldBack + size > m_comparedSize)
        return false;
    m_comparedPiece.resize(std::min(size, kComparePiece));
    for (std::size_t done = 0; done < size;) {
        const std::size_t step = std::min(size - done, kComparePiece);
        if (!readAt(m_compared, m_heldBack + done, m_comparedPiece.data(), step) ||
            std::memcmp(m_comparedPiece.data(), data + done, step) != 0)
            return false;
        done += step;
    }
    return true;
}

void TextFileWriter::copyEqualPart()
{
    // The bytes held back are the compared file's own start: they come from there, so none
    // of what was written had to be kept in memory.
    const int from = m_compared;
    const std::uint64_t equal = m_heldBack;
    m_compared = -1;
    m_heldBack = 0;
    m_comparedPiece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(equal, kComparePiece)));
    for (std::uint64_t done = 0; done < equal && m_failure.Replaced();) {
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(equal - done, kComparePiece));
        if (!readAt(from, done, m_comparedPiece.data(), step)) {
            fail(WriteStep::Source, errno);
            break;
        }
        writeOut(m_comparedPiece.data(), step);
        done += step;
    }
    ::close(from);
    m_comparedPiece.clear();
    m_comparedPiece.shrink_to_fit();
}

void TextFileWriter::fail(WriteStep step, int error)
{
    if (m_failure.Replaced())
        m_failure = {step, error};
}

void TextFileWriter::Write(std::string_view text)
{
    LineCursor lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        WriteRaw(line);
        if (lines.Ended())
            WriteRaw("\r\n");
    }
}

void TextFileWriter::WriteRaw(std::string_view bytes)
{
    if (m_fd >= 0 && m_observer)
        m_observer(bytes);
    WriteRawUnobserved(bytes);
}

void TextFileWriter::WriteRawUnobserved(std::string_view bytes)
{
    if (m_fd < 0)
        return;
    m_size += bytes.size();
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
    if (!m_failure.Replaced())
        return;
    openCompared();
    if (m_compared >= 0) {
        if (stillEqual(data, size)) {
            m_heldBack += size;
            return;
        }
        copyEqualPart();
        if (!m_failure.Replaced())
            return;
    }
    if (!StepWriteAll(m_fd, data, size)) {
        fail(WriteStep::Write, errno);
        return;
    }
    m_written += size;
    startWriteBack();
}

void TextFileWriter::startWriteBack()
{
#ifdef __linux__
    // A large file goes to the disk while the rest is still being written, not all at once in
    // the sync at the end: the sync that the user waits for finds most of it done. Only a
    // start is asked for here; whether it all arrived is still the sync's to say.
    // Only up to a step's boundary: a page still being filled would go to the disk half
    // written, and then again, with the sync waiting for the first of the two.
    const std::uint64_t complete = m_written - m_written % kWriteBackStep;
    if (complete > m_writeBackStarted) {
        ::sync_file_range(m_fd, static_cast<off_t>(m_writeBackStarted),
                          static_cast<off_t>(complete - m_writeBackStarted), SYNC_FILE_RANGE_WRITE);
        m_writeBackStarted = complete;
    }
#endif
}

bool TextFileWriter::CopyRange(int from, std::uint64_t offset, std::uint64_t size)
{
    openCompared();
    flushBuffer();
    if (m_fd < 0 || m_compared >= 0)
        return false;
    m_size += size;
    for (std::uint64_t done = 0; done < size && m_failure.Replaced();) {
        // As much at a time as the write-back step, so that the disk starts on each part as
        // the copy goes on.
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kWriteBackStep));
        MappedRange window;
        bool readFailed = false;
        if (!StepMapRange(from, offset + done, step, window, readFailed)) {
            if (readFailed) {
                fail(WriteStep::Source, errno);
                break;
            }
            // A file system that maps no files: through memory.
            copyRangeThroughMemory(from, offset + done, size - done);
            return true;
        }
        writeMapped(window);
        done += step;
    }
    return true;
}

void TextFileWriter::writeMapped(const MappedRange& window)
{
    for (std::size_t done = 0; done < window.Size() && m_failure.Replaced();) {
        const std::size_t step = std::min(window.Size() - done, kWriteSize);
        if (!StepWriteAll(m_fd, window.Bytes() + done, step)) {
            // The file copied from became shorter than the area while it was written out.
            fail(errno == EFAULT ? WriteStep::Source : WriteStep::Write, errno);
            return;
        }
        m_written += step;
        done += step;
        startWriteBack();
    }
}

void TextFileWriter::copyRangeThroughMemory(int from, std::uint64_t offset, std::uint64_t size)
{
    std::string piece;
    for (std::uint64_t done = 0; done < size && m_failure.Replaced();) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kComparePiece));
        if (!StepReadAt(from, offset + done, step, piece)) {
            fail(WriteStep::Source, errno != 0 ? errno : EIO);
            return;
        }
        writeOut(piece.data(), step);
        done += step;
    }
}

bool TextFileWriter::ContinueWithComparedRest()
{
    openCompared();
    flushBuffer();
    if (m_compared < 0 || !m_failure.Replaced())
        return false;
    m_size += m_comparedSize - m_heldBack;
    m_heldBack = m_comparedSize;
    return true;
}

bool TextFileWriter::Finish()
{
    if (m_fd < 0)
        return false;
    openCompared();
    flushBuffer();
    if (m_compared >= 0 && m_failure.Replaced()) {
        if (m_heldBack == m_comparedSize) {
            // Nothing was written, so there is nothing to sync: the file to be discarded is empty.
            m_unchanged = true;
            closeCompared();
            return true;
        }
        copyEqualPart();
    }
    if (!StepSync(m_fd, FileStep::Sync))
        fail(WriteStep::Sync, errno);
    // Not kept open past the close: a watcher of the folder would take the close of a
    // descriptor open for writing, after the rename, for another write of the data file.
    m_finished = IdentityOfDescriptor(m_fd);
    if (!StepClose(std::exchange(m_fd, -1)))
        fail(WriteStep::Close, errno);
    return m_failure.Replaced();
}

void TextFileWriter::Discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (std::exchange(m_created, false))
        ::unlink(m_path.c_str());
}

} // namespace platform
