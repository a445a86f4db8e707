// The kept versions of the data file. The copies are made with plain system calls, outside the
// store's fault hook: keeping a version is a precaution beside a write, and a failure of it
// must neither stop that write nor count among its steps.
#include "store/versions.h"

#include "platform/textread.h"
#include "store/datafile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{
namespace
{

constexpr std::string_view kPrefix = "ScrivaIt-";
constexpr std::string_view kSuffix = ".ini";
// "YYYY-MM-DD-HHMMSS"
constexpr std::size_t kStampLength = 17;
constexpr std::size_t kChunk = std::size_t(1) << 16;

/// Closes a descriptor when the scope ends.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void logFailure(const char* what, const std::string& path, int error)
{
    std::fprintf(stderr, "Scriva: %s %s: %s; the edit goes on without it.\n", what, path.c_str(),
                 std::strerror(error));
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string versionsFolder(const std::string& dataPath)
{
    return folderOf(dataPath) + std::string(kVersionsFolderName) + '/';
}

/// A kept version's place in time: its stamp, then its number (1 without one).
struct VersionName {
    std::string stamp;
    unsigned number = 1;
    std::string name;

    bool operator<(const VersionName& other) const
    {
        return stamp != other.stamp ? stamp < other.stamp : number < other.number;
    }
};

std::optional<VersionName> parseVersionName(std::string_view name)
{
    if (name.size() < kPrefix.size() + kStampLength + kSuffix.size() ||
        name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    const std::string_view stamp = name.substr(kPrefix.size(), kStampLength);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool dash = i == 4 || i == 7 || i == 10;
        if (dash ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9'))
            return std::nullopt;
    }
    std::string_view rest = name.substr(kPrefix.size() + kStampLength);
    rest.remove_suffix(kSuffix.size());
    VersionName version{std::string(stamp), 1, std::string(name)};
    if (!rest.empty()) {
        if (rest.size() < 2 || rest[0] != '-' || rest[1] == '0')
            return std::nullopt;
        const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), version.number);
        if (error != std::errc() || end != rest.data() + rest.size())
            return std::nullopt;
    }
    return version;
}

std::vector<VersionName> listVersions(const std::string& folder)
{
    std::vector<VersionName> versions;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return versions;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::optional<VersionName> version = parseVersionName(entry->d_name))
            versions.push_back(std::move(*version));
    }
    ::closedir(dir);
    std::sort(versions.begin(), versions.end());
    return versions;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

/// Reads from `offset` until `buffer` is full or the file ends; -1 on an error.
ssize_t readAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

/// Copies the whole of `from`, from its start, into `to`; false with errno set.
bool copyBytes(int from, int to)
{
    std::vector<char> buffer(kChunk);
    for (off_t offset = 0;;) {
        const ssize_t n = readAt(from, buffer.data(), buffer.size(), offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buffer.data(), std::size_t(n)))
            return false;
        offset += n;
    }
}

bool sameBytes(int a, const std::string& otherPath)
{
    const Fd b(::open(otherPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sa {
    }, sb{};
    if (b.get() < 0 || ::fstat(a, &sa) != 0 || ::fstat(b.get(), &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    std::vector<char> bufferA(kChunk), bufferB(kChunk);
    for (off_t offset = 0;;) {
        const ssize_t na = readAt(a, bufferA.data(), kChunk, offset);
        const ssize_t nb = readAt(b.get(), bufferB.data(), kChunk, offset);
        if (na < 0 || na != nb)
            return false;
        if (na == 0)
            return true;
        if (std::memcmp(bufferA.data(), bufferB.data(), std::size_t(na)) != 0)
            return false;
        offset += na;
    }
}

bool syncFolder(const std::string& folder)
{
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &parts);
    return text;
}

/// Gives the finished temporary file its version name without ever replacing a version. The
/// name sorts after every kept one: a number freed by pruning is not taken again, and a clock
/// set back keeps the newest stamp.
bool nameVersion(const std::string& tmpPath, const std::string& folder,
                 const std::vector<VersionName>& versions, std::string& named)
{
    std::string stamp = utcStamp();
    unsigned first = 1;
    if (!versions.empty() && versions.back().stamp >= stamp) {
        stamp = versions.back().stamp;
        first = versions.back().number + 1;
    }
    for (unsigned number = first; number < first + 10000; ++number) {
        named = folder + std::string(kPrefix) + stamp + (number == 1 ? "" : "-" + std::to_string(number)) +
                std::string(kSuffix);
        if (::renameat2(AT_FDCWD, tmpPath.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        // A file system without the no-replace rename: a hard link fails on a taken name too.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        if (::link(tmpPath.c_str(), named.c_str()) == 0) {
            ::unlink(tmpPath.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

/// The entry names of a kept version; nullopt when it cannot be read, so it is never taken as
/// holding nothing.
std::optional<std::set<std::string>> entryNames(const std::string& path)
{
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    DataFileParser parser;
    std::vector<char> buffer(kChunk);
    for (off_t offset = 0;;) {
        const ssize_t n = readAt(fd.get(), buffer.data(), buffer.size(), offset);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        offset += n;
        parser.Feed(
            std::string_view(buffer.data(), platform::DropCarriageReturns(buffer.data(), std::size_t(n))));
    }
    const LoadedNotes notes = parser.Finish();
    std::set<std::string> names;
    for (std::size_t i = 0; i < notes.entryNames.size(); ++i)
        names.emplace(notes.entryNames[i]);
    return names;
}

/// Whether every entry name of version `index` is also in another kept version, newest first
/// as that is where a name most likely still is.
bool namesHeldElsewhere(const std::string& folder, const std::vector<VersionName>& versions,
                        std::size_t index)
{
    std::optional<std::set<std::string>> names = entryNames(folder + versions[index].name);
    if (!names)
        return false;
    for (std::size_t i = versions.size(); i-- > 0 && !names->empty();) {
        if (i == index)
            continue;
        const std::optional<std::set<std::string>> other = entryNames(folder + versions[i].name);
        if (!other)
            continue;
        for (const std::string& name : *other)
            names->erase(name);
    }
    return names->empty();
}

/// Removes the oldest versions beyond the kept number whose every entry lives on elsewhere.
void pruneVersions(const std::string& folder)
{
    std::vector<VersionName> versions = listVersions(folder);
    std::size_t candidate = 0;
    while (versions.size() > kKeptVersionCount && candidate < versions.size() - kKeptVersionCount) {
        if (namesHeldElsewhere(folder, versions, candidate) &&
            ::unlink((folder + versions[candidate].name).c_str()) == 0)
            versions.erase(versions.begin() + std::ptrdiff_t(candidate));
        else
            ++candidate;
    }
}

bool keepVersion(const std::string& dataPath, int sourceFd)
{
    Fd ownSource(sourceFd < 0 ? ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
    const int source = sourceFd < 0 ? ownSource.get() : sourceFd;
    if (source < 0) {
        // No data file yet: there is no state to keep.
        if (errno != ENOENT)
            logFailure("could not read", dataPath, errno);
        return false;
    }
    struct stat info {
    };
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        logFailure("could not keep a version of", dataPath, S_ISREG(info.st_mode) ? errno : EINVAL);
        return false;
    }

    const std::string folder = versionsFolder(dataPath);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        logFailure("could not make the folder", folder, errno);
        return false;
    }
    std::string tmpPath = folder + ".keeping-XXXXXX";
    const Fd tmp(::mkostemp(tmpPath.data(), O_CLOEXEC));
    if (tmp.get() < 0) {
        logFailure("could not write a version in", folder, errno);
        return false;
    }
    const std::vector<VersionName> versions = listVersions(folder);
    std::string named;
    if (!copyBytes(source, tmp.get()) || ::fsync(tmp.get()) != 0) {
        logFailure("could not write a version of", dataPath, errno);
        ::unlink(tmpPath.c_str());
        return false;
    }
    if (!versions.empty() && sameBytes(tmp.get(), folder + versions.back().name)) {
        ::unlink(tmpPath.c_str());
        return true;
    }
    if (!nameVersion(tmpPath, folder, versions, named)) {
        logFailure("could not name a version in", folder, errno);
        ::unlink(tmpPath.c_str());
        return false;
    }
    if (!syncFolder(folder))
        logFailure("could not sync the folder", folder, errno);
    pruneVersions(folder);
    return true;
}

} // namespace

bool KeepVersion(const std::string& dataPath, int sourceFd)
{
    try {
        return keepVersion(dataPath, sourceFd);
    } catch (const std::bad_alloc&) {
        logFailure("ran out of memory keeping a version of", dataPath, ENOMEM);
    } catch (const std::length_error&) {
        logFailure("ran out of memory keeping a version of", dataPath, ENOMEM);
    }
    return false;
}

std::vector<std::string> KeptVersions(const std::string& dataPath)
{
    const std::string folder = versionsFolder(dataPath);
    std::vector<std::string> paths;
    for (const VersionName& version : listVersions(folder))
        paths.push_back(folder + version.name);
    return paths;
}

} // namespace store
