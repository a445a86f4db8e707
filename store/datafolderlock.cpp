#include "store/datafolderlock.h"

#include "platform/appdata.h"
#include "platform/messagebox.h"
#include "store/datafile.h"
#include "store/notestore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{

DataFolderLock::~DataFolderLock()
{
    // Closing the only descriptor frees the lock; the file stays, as removing it could let two
    // copies lock two different files of the same name.
    if (m_fd >= 0)
        ::close(m_fd);
}

DataFolderLock::State DataFolderLock::Take(const std::string& folder)
{
    const std::string path = folder + kLockFileName;
    // Close-on-exec: a program started by this one (the restart) must not inherit the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "Scriva: %s cannot be opened (%s); a second copy will not be kept away.\n",
                     path.c_str(), std::strerror(errno));
        return State::Unavailable;
    }
    // flock() over NFS is carried as a byte-range lock by Linux, so it holds across machines.
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_fd = fd;
        return State::Held;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return State::HeldByAnother;
    std::fprintf(stderr, "Scriva: %s cannot be locked (%s); a second copy will not be kept away.\n",
                 path.c_str(), std::strerror(error));
    return State::Unavailable;
}

namespace
{

void tellUnusableFolder(const std::string& folder, int error)
{
    const QString where = folder.empty() ? QStringLiteral("No home folder is known (HOME is not set)")
                                         : QStringLiteral("The notes folder %1 cannot be used: %2")
                                               .arg(QString::fromLocal8Bit(folder.c_str()),
                                                    QString::fromLocal8Bit(std::strerror(error)));
    platform::ShowErrorMessage(where + QStringLiteral(". Scriva ends without touching any notes."));
}

} // namespace

bool ClaimDataFolder(DataFolderLock& lock)
{
    if (platform::LocalAppDataFolder().empty()) {
        tellUnusableFolder(std::string(), 0);
        return false;
    }
    EnsureDataFolder();
    const std::string folder = GetDataFolder(std::string(kDataFolderName));
    struct stat info {
    };
    const int error = ::stat(folder.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
        tellUnusableFolder(folder, error);
        return false;
    }
    return lock.Take(folder) != DataFolderLock::State::HeldByAnother;
}

} // namespace store
