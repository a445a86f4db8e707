#include "platform/textfilewriter.h"

#include "platform/filesteps.h"
#include "platform/linecursor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform
{
namespace
{

constexpr std::size_t kWriteBufferSize = 1 << 16;
/// How much a writer lets pile up in memory before it asks the disk to start on it.
constexpr std::uint64_t kWriteBackStep = std::uint64_t(2) << 20;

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
    if (!m_failure.Replaced())
        return;
    if (!StepWriteAll(m_fd, data, size)) {
        fail(WriteStep::Write, errno);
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
    if (!StepSync(m_fd, FileStep::Sync))
        fail(WriteStep::Sync, errno);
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
