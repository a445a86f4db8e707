#include "platform/filesteps.h"

#include "platform/filereplace.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace platform
{
namespace
{

// The store's saves run on the window's thread and on the save worker, and a large copy reads
// ahead on a thread of its own: the hook is shared by all of them, behind a lock.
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

thread_local bool t_faultsBypassed = false;

/// Runs the fault hook for one step: true (with errno set) when the step is to fail.
bool injectedFault(FileStep step, int* shortWrite = nullptr)
{
    if (t_faultsBypassed)
        return false;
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

} // namespace

FileFaultHook SetFileFaultHook(FileFaultHook hook)
{
    auto next = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
    FaultHookSlot& slot = faultHookSlot();
    const std::lock_guard lock(slot.mutex);
    const std::shared_ptr<const FileFaultHook> previous = std::exchange(slot.hook, std::move(next));
    return previous ? *previous : FileFaultHook();
}

FileFaultsBypassed::FileFaultsBypassed() : m_previous(std::exchange(t_faultsBypassed, true)) {}

FileFaultsBypassed::~FileFaultsBypassed()
{
    t_faultsBypassed = m_previous;
}

bool FileFaultsBypassed::Active()
{
    return t_faultsBypassed;
}

int StepOpen(const std::string& path, int flags, mode_t mode, FileStep step)
{
    if (injectedFault(step))
        return -1;
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

ssize_t StepRead(int fd, char* buffer, std::size_t size)
{
    if (injectedFault(FileStep::Read))
        return -1;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool StepReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out)
{
    if (injectedFault(FileStep::Read))
        return false;
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

ssize_t StepWrite(int fd, const char* data, std::size_t size)
{
    int shortWrite = 0;
    if (injectedFault(FileStep::Write, &shortWrite))
        return -1;
    if (shortWrite && size > 1)
        size /= 2;
    return ::write(fd, data, size);
}

bool StepWriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = StepWrite(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would take nothing again: the disk is full.
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool StepSync(int fd, FileStep step)
{
    return !injectedFault(step) && ::fsync(fd) == 0;
}

bool StepClose(int fd, FileStep step)
{
    const bool faulty = injectedFault(step);
    const int error = errno;
    // The descriptor is gone after close() whatever it returns; it is never closed twice.
    if (::close(fd) != 0)
        return false;
    errno = error;
    return !faulty;
}

bool StepRename(const std::string& from, const std::string& to)
{
    return !injectedFault(FileStep::Rename) && ::rename(from.c_str(), to.c_str()) == 0;
}

MappedRange::~MappedRange()
{
    if (m_base)
        ::munmap(m_base, m_length);
}

bool StepMapRange(int fd, std::uint64_t offset, std::size_t size, MappedRange& into, bool& readFailed)
{
    readFailed = injectedFault(FileStep::Read);
    if (readFailed)
        return false;
    static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    const auto skip = static_cast<std::size_t>(offset - start);
    // Every page at once: one call instead of a fault for each few pages as the write goes.
    void* base =
        ::mmap(nullptr, skip + size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return false;
    if (into.m_base)
        ::munmap(into.m_base, into.m_length);
    into.m_base = base;
    into.m_length = skip + size;
    into.m_skip = skip;
    into.m_size = size;
    return true;
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Descriptor::Close(FileStep step)
{
    return StepClose(std::exchange(m_fd, -1), step);
}

int OpenRegularFile(const std::string& path, int flags, struct stat* opened)
{
    if (FindReplaceTarget(path).kind != ReplaceTarget::Kind::Regular) {
        errno = EINVAL;
        return -1;
    }
    const int fd = StepOpen(path, flags | O_NONBLOCK | O_NOCTTY);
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

} // namespace platform
