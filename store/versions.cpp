// The kept versions of the data file, written as the store writes its files but outside the
// fault hook.
#include "store/versions.h"

#include "platform/filereplace.h"
#include "platform/filesteps.h"
#include "platform/folders.h"
#include "platform/textcopy.h"
#include "platform/textfilewriter.h"
#include "platform/textread.h"
#include "store/datafile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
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
        // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on "-" + to_string().
        named = folder;
        named.append(kPrefix).append(stamp);
        if (number != 1)
            named.append("-").append(std::to_string(number));
        named.append(kSuffix);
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

/// The entry names of a kept version, sorted, each once. Held as the parser packed them: a
/// version of millions of entries costs a few allocations, not one per name, and a prune
/// compares them by merging instead of looking each one up.
class VersionNames
{
public:
    VersionNames() = default;
    VersionNames(const VersionNames&) = delete;
    VersionNames& operator=(const VersionNames&) = delete;

    /// False when the version cannot be read, so that it is never taken as holding nothing.
    bool Read(const std::string& path)
    {
        DataFileParser parser;
        if (!platform::ReadTextFileForUpdateInPieces(path, [&](std::string_view text) { parser.Feed(text); }))
            return false;
        m_packed = parser.Finish().entryNames;
        m_sorted.reserve(m_packed.size());
        for (std::size_t i = 0; i < m_packed.size(); ++i)
            m_sorted.push_back(m_packed[i]);
        std::sort(m_sorted.begin(), m_sorted.end());
        m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
        return true;
    }
    /// Views into this object's own bytes: valid while it lives.
    const std::vector<std::string_view>& Sorted() const { return m_sorted; }

private:
    PackedNames m_packed;
    std::vector<std::string_view> m_sorted;
};

/// Whether every entry name of version `index` is also in another kept version, newest first
/// as that is where a name most likely still is.
bool namesHeldElsewhere(const std::string& folder, const std::vector<VersionName>& versions,
                        std::size_t index)
{
    VersionNames candidate;
    if (!candidate.Read(folder + versions[index].name))
        return false;
    std::vector<std::string_view> left = candidate.Sorted();
    std::vector<std::string_view> stillLeft;
    for (std::size_t i = versions.size(); i-- > 0 && !left.empty();) {
        if (i == index)
            continue;
        VersionNames other;
        if (!other.Read(folder + versions[i].name))
            continue;
        stillLeft.clear();
        std::set_difference(left.begin(), left.end(), other.Sorted().begin(), other.Sorted().end(),
                            std::back_inserter(stillLeft));
        left.swap(stillLeft);
    }
    return left.empty();
}

/// Removes the oldest versions beyond the kept number whose every entry lives on elsewhere.
void pruneVersions(const std::string& folder)
{
    // One prune at a time in the program (versions are kept on the window's thread and beside
    // it): two at once could each find the other's candidate holding its names, and remove both.
    static std::mutex pruning;
    const std::lock_guard lock(pruning);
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

/// A name for the temporary file of one version, never another's: a version may be kept on the
/// window's thread and on the save worker.
std::string temporaryName(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    return folder + ".keeping-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

bool keepVersion(const std::string& dataPath, const VersionFill& fill)
{
    const std::string folder = versionsFolder(dataPath);
    if (!platform::CreatePrivateFolder(folder)) {
        logFailure("could not make the folder", folder, errno);
        return false;
    }
    const std::vector<VersionName> versions = listVersions(folder);
    const std::string tmpPath = temporaryName(folder);
    platform::TextFileWriter out(tmpPath, 0600);
    if (!out.IsOpen()) {
        logFailure("could not write a version in", folder, out.Failure().error);
        return false;
    }
    // The same bytes as the newest version are not kept twice.
    if (!versions.empty())
        out.CompareWith(folder + versions.back().name, 0600);
    if (!fill(out) || !out.Finish()) {
        logFailure("could not write a version of", dataPath,
                   out.Failure().Replaced() ? EIO : out.Failure().error);
        out.Discard();
        return false;
    }
    if (out.Unchanged()) {
        out.Discard();
        return true;
    }
    std::string named;
    if (!nameVersion(tmpPath, folder, versions, named)) {
        logFailure("could not name a version in", folder, errno);
        out.Discard();
        return false;
    }
    if (!platform::SyncFolder(folder))
        logFailure("could not sync the folder", folder, errno);
    pruneVersions(folder);
    return true;
}

/// Copies the data file as it stands into `out`; false (logged) when it cannot be read.
bool copyDataFile(const std::string& dataPath, platform::TextFileWriter& out)
{
    struct stat info {
    };
    platform::Descriptor source(platform::OpenRegularFile(dataPath, O_RDONLY, &info));
    int readError = 0;
    if (source.get() < 0 || !platform::CopyDescriptorInto(source.get(), info.st_size, out, readError)) {
        logFailure("could not read", dataPath, source.get() < 0 ? errno : readError);
        return false;
    }
    return true;
}

} // namespace

bool KeepVersion(const std::string& dataPath)
{
    // No data file yet: there is no state to keep.
    if (platform::FindReplaceTarget(dataPath).kind == platform::ReplaceTarget::Kind::Missing)
        return false;
    return KeepVersion(dataPath, [&](platform::TextFileWriter& out) { return copyDataFile(dataPath, out); });
}

bool KeepVersion(const std::string& dataPath, const VersionFill& fill)
{
    // Outside the fault hook: keeping a version is a precaution beside a write, and a failure
    // of it must neither stop that write nor count among its steps.
    const platform::FileFaultsBypassed bypassed;
    try {
        return keepVersion(dataPath, fill);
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
