#pragma once

#include "platform/filefaults.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The file steps of the note store, each behind the fault hook of filefaults.h. Every open,
// read, write, sync, close and rename that the store makes on its files goes through one of
// these, so that a test can make any one of them fail.
namespace platform
{

/// open(2), retried on EINTR; `step` is the step the hook sees.
int StepOpen(const std::string& path, int flags, mode_t mode = 0, FileStep step = FileStep::Open);
/// read(2), retried on EINTR.
ssize_t StepRead(int fd, char* buffer, std::size_t size);
/// Reads exactly `size` bytes at `offset`; false on an error or an early end of the file.
bool StepReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out);
/// write(2) once; the hook may make it take only part of the bytes.
ssize_t StepWrite(int fd, const char* data, std::size_t size);
/// Writes all of the bytes; false (errno set) on an error or a write that takes nothing.
bool StepWriteAll(int fd, const char* data, std::size_t size);
bool StepSync(int fd, FileStep step);
/// Closes `fd` whatever the hook says: it is never closed twice.
bool StepClose(int fd, FileStep step = FileStep::Close);
bool StepRename(const std::string& from, const std::string& to);
/// Bytes of a file mapped read-only, unmapped when this goes. They are for write(2) alone:
/// if another program shortens the file, touching a page past its new end here would kill the
/// process with SIGBUS, where a write from it only fails with EFAULT.
class MappedRange
{
public:
    MappedRange() = default;
    ~MappedRange();
    MappedRange(const MappedRange&) = delete;
    MappedRange& operator=(const MappedRange&) = delete;

    /// The first of the bytes asked for; only ever to be handed to a write.
    const char* Bytes() const { return static_cast<const char*>(m_base) + m_skip; }
    std::size_t Size() const { return m_size; }

private:
    friend bool StepMapRange(int fd, std::uint64_t offset, std::size_t size, MappedRange& into,
                             bool& readFailed);
    void* m_base = nullptr;
    std::size_t m_length = 0;
    std::size_t m_skip = 0;
    std::size_t m_size = 0;
};

/// mmap(2) of `size` bytes at `offset` of `fd` into `into`, its pages taken from the cache at
/// once; the hook sees it as a read, and a read that the hook failed sets `readFailed`. False,
/// errno set, when it cannot be mapped.
bool StepMapRange(int fd, std::uint64_t offset, std::size_t size, MappedRange& into, bool& readFailed);

/// A descriptor that is closed exactly once; Close() tells whether the close went well.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool Close(FileStep step = FileStep::Close);

private:
    int m_fd;
};

/// Opens a file only when it is regular (see FindReplaceTarget()). What the name showed
/// before the open is checked again on the open file, and the open itself never waits:
/// a FIFO or device put in its place meanwhile is refused too. `opened`, if given, gets what
/// that check saw of the open file.
int OpenRegularFile(const std::string& path, int flags, struct stat* opened = nullptr);

} // namespace platform
