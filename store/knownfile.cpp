// The data file as this program last loaded or wrote it, and the check every writer makes.
#include "store/knownfile.h"

#include "platform/folders.h"
#include "platform/linecursor.h"
#include "platform/lineends.h"
#include "platform/textfilewriter.h"
#include "platform/textread.h"
#include "store/datafile.h"
#include "store/runstate.h"
#include "store/versions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{

/// Where the bytes of the file last seen can be read again, in one of three forms:
/// - held: a small file's bytes, in disk form;
/// - open: a descriptor of the file last seen. It still reads the old bytes after another
///   program renamed a new file over it or deleted it, but not after a rewrite in place; what
///   it reads is checked against the hash, and when that fails, the start-up backup and the
///   kept versions are looked through for a file with exactly those bytes;
/// - saved: after this program's own save of a large file, the head it wrote (memory text)
///   and the form the entry area was copied from. That file's inode lost its name to the
///   rename, so nobody can rewrite it any more. When the save copied the area without looking
///   at it, also the disk bytes it wrote before the area, and where the area starts in `area`:
///   the new file's hash is worked out from these when it is needed.
struct SeenBytes {
    std::string path;
    bool held = false;
    std::string bytes;
    int fd = -1;
    /// The open file as it was when it was seen: a rewrite in place changes its size or times.
    platform::FileIdentity opened;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::string head;
    std::shared_ptr<const SeenBytes> area;
    std::string diskHead;
    std::uint64_t areaFrom = 0;
    bool unseenArea = false;

    SeenBytes() = default;
    SeenBytes(const SeenBytes&) = delete;
    SeenBytes& operator=(const SeenBytes&) = delete;
    ~SeenBytes()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace
{

std::atomic<std::size_t> g_inMemoryLimitForTesting{0};

constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kHeadLimit = std::size_t(16) << 20;

std::string linkTargetOf(const std::string& path)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        return {};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

/// The name's identity and link target as they are now.
void takeIdentity(SeenFile& seen)
{
    // Mostly the name is no link, and one look at it tells both; every save looks several times.
    struct stat info {
    };
    if (::lstat(seen.path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        seen.identity = platform::IdentityOf(info);
        seen.linkTarget.clear();
        return;
    }
    seen.identity = platform::IdentityOfPath(seen.path);
    seen.linkTarget = linkTargetOf(seen.path);
}

void remember(SeenFile seen)
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    run.seen = std::move(seen);
}

/// The seen bytes of a trace that held them, or a descriptor of the file at `path` when that
/// is still `expected` (nullopt: whatever the name leads to now, taken as it is).
std::shared_ptr<SeenBytes> bytesOf(const std::string& path, SeenTrace&& trace,
                                   std::optional<platform::FileIdentity>& expected)
{
    auto bytes = std::make_shared<SeenBytes>();
    bytes->path = path;
    bytes->size = trace.Size();
    if (trace.HoldsBytes()) {
        bytes->held = true;
        bytes->bytes = trace.TakeBytes();
        return bytes;
    }
    // A trace that stopped holding bytes hashed every one of them: only held ones go unhashed.
    bytes->hash = trace.Hash().value_or(0);
    bytes->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const std::optional<platform::FileIdentity> opened =
        bytes->fd >= 0 ? platform::IdentityOfDescriptor(bytes->fd) : std::nullopt;
    if (!opened || (expected && !(*opened == *expected))) {
        // Another file by now: what was seen is to be found in the backup or a version.
        if (bytes->fd >= 0)
            ::close(std::exchange(bytes->fd, -1));
    } else {
        bytes->opened = *opened;
        expected = opened;
    }
    return bytes;
}

/// Reads the file open as `fd` from its start in pieces: true when it gave exactly `size`
/// bytes with hash `hash`. What `onPiece` was given is no file's bytes when it is false.
bool readChecked(int fd, std::uint64_t size, std::uint64_t hash,
                 const std::function<void(std::string_view)>& onPiece)
{
    std::string piece(kPiece, '\0');
    platform::ContentHasher hasher;
    for (std::uint64_t offset = 0;;) {
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
        hasher.Feed(bytes);
        if (hasher.Size() > size)
            return false;
        onPiece(bytes);
        offset += static_cast<std::uint64_t>(got);
    }
    return hasher.Size() == size && hasher.Value() == hash;
}

/// A file beside the data file that holds exactly the bytes last seen: the start-up backup,
/// or a kept version, newest first. -1 when there is none.
int findCopyOf(const SeenBytes& bytes)
{
    std::vector<std::string> candidates = KeptVersions(bytes.path);
    candidates.push_back(platform::ParentFolder(bytes.path) + "/" + std::string(kBackupFileName));
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        struct stat info {
        };
        if (::stat(it->c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != bytes.size)
            continue;
        const int fd = ::open(it->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && readChecked(fd, bytes.size, bytes.hash, [](std::string_view) {}))
            return fd;
        if (fd >= 0)
            ::close(fd);
    }
    return -1;
}

/// Hands the disk bytes of a held or open form to `onPiece`; false when they can be read
/// nowhere any more, or when what `onPiece` was given turned out not to be them.
bool readRawBytes(const SeenBytes& bytes, const std::function<void(std::string_view)>& onPiece)
{
    if (bytes.held) {
        onPiece(bytes.bytes);
        return true;
    }
    // A file rewritten in place shows it in its size or modification time, before any byte is
    // handed over (the change time moves with a rename or deletion too, so it tells nothing).
    // One that kept even those is caught by the hash at the end, and the caller throws away
    // what it was given.
    const std::optional<platform::FileIdentity> now =
        bytes.fd >= 0 ? platform::IdentityOfDescriptor(bytes.fd) : std::nullopt;
    if (now && now->size == bytes.opened.size && now->modified.tv_sec == bytes.opened.modified.tv_sec &&
        now->modified.tv_nsec == bytes.opened.modified.tv_nsec)
        return readChecked(bytes.fd, bytes.size, bytes.hash, onPiece);
    const int copy = findCopyOf(bytes);
    if (copy < 0)
        return false;
    const bool read = readChecked(copy, bytes.size, bytes.hash, onPiece);
    ::close(copy);
    return read;
}

/// The hash of a save whose entry area went over unseen: its head, then the area's bytes as
/// the file it was copied from holds them. nullopt when those can be read nowhere any more.
std::optional<std::uint64_t> hashOfUnseenSave(const SeenBytes& bytes)
{
    platform::ContentHasher hasher;
    hasher.Feed(bytes.diskHead);
    std::uint64_t at = 0;
    const bool read = bytes.area && readRawBytes(*bytes.area, [&](std::string_view raw) {
                          const std::uint64_t skip = std::min<std::uint64_t>(
                              raw.size(), bytes.areaFrom - std::min(at, bytes.areaFrom));
                          hasher.Feed(raw.substr(static_cast<std::size_t>(skip)));
                          at += raw.size();
                      });
    if (!read)
        return std::nullopt;
    return hasher.Value();
}

/// The hash of the bytes last seen when the save that remembered them did not work it out:
/// from the held bytes, or the head and the area of a save that copied it unseen.
std::optional<std::uint64_t> hashNotTaken(const SeenBytes& bytes)
{
    if (bytes.unseenArea)
        return hashOfUnseenSave(bytes);
    if (!bytes.held)
        return std::nullopt;
    platform::ContentHasher hasher;
    hasher.Feed(bytes.bytes);
    return hasher.Value();
}

std::optional<std::string> textOf(const SeenBytes& bytes)
{
    if (bytes.area) {
        std::optional<std::string> before = textOf(*bytes.area);
        if (!before)
            return std::nullopt;
        const std::optional<std::size_t> area = EntryAreaStart(*before);
        before->replace(0, area.value_or(before->size()), bytes.head);
        return before;
    }
    std::string text;
    text.reserve(bytes.size);
    const bool read = readRawBytes(bytes, [&text](std::string_view raw) {
        const std::size_t at = text.size();
        text.append(raw);
        text.resize(at + platform::DropCarriageReturns(text.data() + at, raw.size()));
    });
    if (!read)
        return std::nullopt;
    return text;
}

} // namespace

void SetSeenBytesInMemoryLimitForTesting(std::size_t bytes)
{
    g_inMemoryLimitForTesting = bytes;
}

SeenTrace::SeenTrace()
    : m_limit(g_inMemoryLimitForTesting != 0 ? g_inMemoryLimitForTesting.load() : kSeenBytesInMemoryLimit),
      m_areaStart(kSeparatorLine)
{
}

void SeenTrace::Feed(std::string_view raw)
{
    m_hasher.Feed(raw);
    followHead(raw);
    followLineEnds(raw);
    if (!m_holdsBytes)
        return;
    if (m_bytes.size() + raw.size() > m_limit) {
        m_holdsBytes = false;
        std::string().swap(m_bytes);
        return;
    }
    m_bytes.append(raw);
}

std::optional<std::uint64_t> SeenTrace::Hash() const
{
    if (m_unhashed > 0)
        return std::nullopt;
    return m_hasher.Value();
}

void SeenTrace::ExpectSize(std::uint64_t bytes)
{
    if (!m_holdsBytes)
        return;
    if (bytes > m_limit) {
        m_holdsBytes = false;
        std::string().swap(m_bytes);
        return;
    }
    m_bytes.reserve(static_cast<std::size_t>(bytes));
}

std::optional<std::uint64_t> SeenTrace::AreaStart() const
{
    if (!m_headComplete || !m_headKept)
        return std::nullopt;
    return m_head.size();
}

void SeenTrace::FollowUnseenArea(std::uint64_t size, bool canonical)
{
    m_sawEverything = false;
    m_holdsBytes = false;
    std::string().swap(m_bytes);
    m_lineEndsCanonical = m_lineEndsCanonical && canonical;
    if (size > 0)
        m_lastWasCarriageReturn = false;
}

void SeenTrace::FollowHeldArea(std::string_view area)
{
    if (!m_holdsBytes || m_bytes.size() + area.size() > m_limit) {
        Feed(area);
        return;
    }
    followHead(area);
    m_bytes.append(area);
    m_unhashed += area.size();
    if (!area.empty())
        m_lastWasCarriageReturn = false;
}

void SeenTrace::followHead(std::string_view raw)
{
    if (m_headComplete || !m_headKept)
        return;
    const std::optional<std::size_t> before = m_areaStart.Feed(raw);
    const std::string_view part = before ? raw.substr(0, *before) : raw;
    // A head of this size is a file without its separator line, or a quick note larger than
    // any typed one: its saves compare byte by byte instead.
    if (m_head.size() + part.size() > kHeadLimit) {
        m_headKept = false;
        std::string().swap(m_head);
        return;
    }
    m_head.append(part);
    m_headComplete = before.has_value();
}

void SeenTrace::followLineEnds(std::string_view raw)
{
    if (raw.empty() || !m_lineEndsCanonical)
        return;
    // The pair that spans the border with the piece before, then those within this piece.
    if ((raw.front() == '\n') != m_lastWasCarriageReturn || !platform::LineEndPairsHold(raw)) {
        m_lineEndsCanonical = false;
        return;
    }
    m_lastWasCarriageReturn = raw.back() == '\r';
}

std::shared_ptr<const std::string> SeenTrace::TakeCanonicalHead()
{
    // Every LF follows a CR and every CR stands before an LF, the last byte's included.
    if (!m_headKept || !m_lineEndsCanonical || m_lastWasCarriageReturn)
        return nullptr;
    return std::make_shared<const std::string>(std::move(m_head));
}

void RememberReadFile(const std::string& path, SeenTrace&& trace, const platform::FileIdentity& readAs)
{
    SeenFile seen;
    seen.path = path;
    seen.hash = trace.Hash();
    seen.canonicalHead = trace.TakeCanonicalHead();
    // A read that another write ran into knows no file: the next comparison reads it again.
    std::optional<platform::FileIdentity> identity;
    if (readAs.size >= 0)
        identity = readAs;
    seen.bytes = bytesOf(path, std::move(trace), identity);
    seen.identity = identity;
    seen.linkTarget = linkTargetOf(path);
    remember(std::move(seen));
}

void RememberWrittenFile(const std::string& path, SeenTrace&& trace)
{
    if (!LastSeen(path))
        return;
    SeenFile seen;
    seen.path = path;
    seen.hash = trace.Hash();
    seen.canonicalHead = trace.TakeCanonicalHead();
    takeIdentity(seen);
    seen.bytes = bytesOf(path, std::move(trace), seen.identity);
    remember(std::move(seen));
}

void RememberSavedFile(const std::string& path, std::string_view head, SeenTrace&& trace,
                       const std::optional<platform::FileIdentity>& made, const UnseenArea* unseen)
{
    const std::optional<SeenFile> before = LastSeen(path);
    if (!before || !before->bytes)
        return;
    SeenFile seen;
    seen.path = path;
    seen.canonicalHead = trace.TakeCanonicalHead();
    // As the rename left it, not as it is now: a write by another program since then is no
    // byte of this save's, and the next look finds it. The save went through the link that
    // the look before it found, which stays as it was.
    seen.identity = made;
    seen.linkTarget = before->linkTarget;
    if (unseen && !trace.SawEverything()) {
        // The area is the one the file last seen holds at `from`, or, when that file was such
        // a save itself, where that save took it from.
        auto bytes = std::make_shared<SeenBytes>();
        bytes->path = path;
        bytes->head = std::string(head);
        bytes->diskHead = unseen->diskHead;
        bytes->unseenArea = true;
        if (before->bytes->unseenArea) {
            bytes->area = before->bytes->area;
            bytes->areaFrom = before->bytes->areaFrom;
        } else {
            bytes->area = before->bytes;
            bytes->areaFrom = unseen->from;
        }
        seen.bytes = std::move(bytes);
        remember(std::move(seen));
        return;
    }
    seen.hash = trace.Hash();
    if (trace.HoldsBytes()) {
        std::optional<platform::FileIdentity> any;
        seen.bytes = bytesOf(path, std::move(trace), any);
    } else {
        // The save copied the entry area from the file it replaced, which is the one seen last.
        auto bytes = std::make_shared<SeenBytes>();
        bytes->path = path;
        bytes->head = std::string(head);
        bytes->area = before->bytes->area ? before->bytes->area : before->bytes;
        seen.bytes = std::move(bytes);
    }
    remember(std::move(seen));
}

void RememberDataFileGone(const std::string& path)
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    if (run.seen && run.seen->path == path) {
        run.seen->identity.reset();
        run.seen->linkTarget.clear();
    }
}

void ForgetDataFile()
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    run.seen.reset();
}

std::optional<SeenFile> LastSeen(const std::string& path)
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    if (!run.seen || run.seen->path != path)
        return std::nullopt;
    return run.seen;
}

bool HeldInMemory(const SeenFile& seen)
{
    return seen.bytes && seen.bytes->held;
}

std::optional<std::string> LastSeenText(const SeenFile& seen)
{
    return seen.bytes ? textOf(*seen.bytes) : std::nullopt;
}

bool WriteLastSeenFile(const SeenFile& seen, platform::TextFileWriter& out)
{
    if (!seen.bytes)
        return false;
    if (seen.bytes->area) {
        const std::optional<std::string> text = textOf(*seen.bytes);
        if (text)
            out.Write(*text);
        return text.has_value();
    }
    return readRawBytes(*seen.bytes, [&out](std::string_view raw) { out.WriteRaw(raw); });
}

namespace
{

/// Whether `memory` text written as a save writes it (every LF as CR LF) gives `disk`.
bool sameInDiskForm(std::string_view memory, std::string_view disk)
{
    std::size_t at = 0;
    for (const char c : memory) {
        if (c == '\n') {
            if (disk.substr(at, 2) != "\r\n")
                return false;
            at += 2;
        } else {
            if (at >= disk.size() || disk[at] != c)
                return false;
            ++at;
        }
    }
    return at == disk.size();
}

} // namespace

std::optional<AreaToCopy> AreaToCopyUnseen(const std::string& path)
{
    const std::optional<SeenFile> seen = LastSeen(path);
    if (!seen || !seen->identity || !seen->canonicalHead || !seen->bytes)
        return std::nullopt;
    const std::shared_ptr<const SeenBytes>& bytes = seen->bytes;
    const std::uint64_t from = seen->canonicalHead->size();
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(seen->identity->size, 0));
    if (size < from)
        return std::nullopt;
    if (bytes->held) {
        if (bytes->bytes.size() != size)
            return std::nullopt;
        return AreaToCopy{*seen->identity, from, size - from,
                          std::shared_ptr<const std::string>(bytes, &bytes->bytes)};
    }
    // The new file's hash is worked out from the bytes of a file still open here: the one
    // last seen, or the one an earlier such save took the area from. A save that looked at
    // its area copied it from a file whose bytes may have differed (line ends made CR LF).
    if (bytes->area && !bytes->unseenArea)
        return std::nullopt;
    return AreaToCopy{*seen->identity, from, size - from, nullptr};
}

bool SaveWouldWriteTheFileAsItStands(const std::string& path, std::string_view header)
{
    const std::optional<SeenFile> seen = LastSeen(path);
    if (!seen || !seen->identity || !seen->canonicalHead || !sameInDiskForm(header, *seen->canonicalHead))
        return false;
    return !ChangedSinceLastSeen(path);
}

bool SaveChangesTheFileLastSeen(const std::string& path, std::string_view header)
{
    const std::optional<SeenFile> seen = LastSeen(path);
    return seen && seen->canonicalHead && !sameInDiskForm(header, *seen->canonicalHead);
}

namespace
{

/// The name's identity and link target as they are now, in `now`: whether they are those of
/// `seen`. Under the seen lock.
bool sameIdentityLocked(const SeenFile& seen, SeenFile& now)
{
    now.path = seen.path;
    takeIdentity(now);
    return now.identity == seen.identity && now.linkTarget == seen.linkTarget;
}

} // namespace

bool IdentityChangedSinceLastSeen(const std::string& path)
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    SeenFile now;
    return run.seen && run.seen->path == path && !sameIdentityLocked(*run.seen, now);
}

bool ChangedSinceLastSeen(const std::string& path)
{
    return ChangedSinceLastSeen(path, {}, nullptr);
}

bool ChangedSinceLastSeen(const std::string& path, const std::function<void(std::string_view)>& alsoRaw,
                          platform::FileIdentity* readAs)
{
    RunState& run = Run();
    std::optional<std::uint64_t> hash;
    std::shared_ptr<const SeenBytes> seenBytes;
    {
        const std::lock_guard lock(run.seenMutex);
        if (!run.seen || run.seen->path != path)
            return false;
        SeenFile now;
        if (sameIdentityLocked(*run.seen, now))
            return false;
        if (!now.identity || !run.seen->identity)
            return true;
        hash = run.seen->hash;
        seenBytes = run.seen->bytes;
    }
    if (!hash && seenBytes)
        hash = hashNotTaken(*seenBytes);
    // Another inode or other times: a sync tool may have written the same bytes again, which
    // changes nothing that the user could lose. Read in pieces: the file may be large.
    platform::ContentHasher hasher;
    platform::FileIdentity unchanged;
    const bool read = platform::ReadFileForUpdateInPieces(
        path,
        [&](char* bytes, std::size_t size) {
            hasher.Feed(std::string_view(bytes, size));
            if (alsoRaw)
                alsoRaw(std::string_view(bytes, size));
            return true;
        },
        kPiece, &unchanged);
    if (readAs)
        *readAs = read ? unchanged : platform::FileIdentity();
    if (!read || !hash || hasher.Value() != *hash)
        return true;
    const std::lock_guard lock(run.seenMutex);
    if (run.seen && run.seen->path == path && (!run.seen->hash || run.seen->hash == hash) &&
        run.seen->bytes == seenBytes) {
        run.seen->hash = hash;
        // The identity the read itself saw, when nothing wrote the file during it: one taken
        // afterwards could already be a later write's.
        if (unchanged.size >= 0) {
            run.seen->identity = unchanged;
            run.seen->linkTarget = linkTargetOf(path);
        } else {
            takeIdentity(*run.seen);
        }
    }
    return false;
}

std::optional<std::string> ReadDataFileText(const std::string& path, SeenTrace& trace,
                                            platform::FileIdentity& readAs)
{
    std::string text;
    // One allocation of the right size: a notebook of a hundred megabytes grown by doubling
    // would take up to twice that.
    if (const std::optional<platform::FileIdentity> identity = platform::IdentityOfPath(path)) {
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(identity->size, 0));
        text.reserve(size);
        trace.ExpectSize(size);
    }
    const bool read = platform::ReadFileForUpdateInPieces(
        path,
        [&](char* bytes, std::size_t size) {
            trace.Feed(std::string_view(bytes, size));
            text.append(bytes, platform::DropCarriageReturns(bytes, size));
            return true;
        },
        kPiece, &readAs);
    if (!read)
        return std::nullopt;
    return text;
}

std::optional<std::size_t> EntryAreaStart(std::string_view text)
{
    platform::LineCursor lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (line == kSeparatorLine)
            return lines.Position();
    }
    return std::nullopt;
}

} // namespace store
