#include "store/sectionindex.h"

#include "platform/contenthash.h"
#include "platform/hugepages.h"

#include "platform/filesteps.h"
#include "platform/textread.h"
#include "store/datafile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store
{
namespace
{

constexpr std::size_t kReadPiece = 1 << 20;
/// A later write changes a file's modification time only once the clock has moved on by the
/// file system's step: a jiffy (at most 10 ms) where times carry nanoseconds, up to two
/// seconds (FAT, some network shares) where they carry whole seconds. A file read within one
/// step of its last write may be written again with the same size and times, so it is not
/// indexed. The change time is compared as well, for a writer that puts the modification time
/// back.
constexpr std::int64_t kFineStepNanoseconds = 20'000'000;
constexpr std::int64_t kCoarseStepNanoseconds = 2'000'000'000;

/// Opened as the store opens the data file for a search: for reading and writing, through
/// the same file steps as every other read. Never waits on a FIFO; anything but a regular
/// file counts as not opened.
class OpenedFile
{
public:
    explicit OpenedFile(const std::string& path)
        : m_fd(platform::StepOpen(path, O_RDWR | O_NONBLOCK | O_NOCTTY))
    {
        struct stat info {
        };
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close();
            return;
        }
        m_identity = platform::IdentityOf(info);
    }
    ~OpenedFile() { close(); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const FileIdentity& identity() const { return m_identity; }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    FileIdentity m_identity;
};

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool changedLately(const FileIdentity& identity)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t step = identity.modified.tv_nsec == 0 ? kCoarseStepNanoseconds : kFineStepNanoseconds;
    return nanoseconds(identity.modified) > nanoseconds(now) - step;
}

/// Reads the file at `path` into `scan` for a build in the background. Not through the file steps: nothing
/// here is ever reported, a failure only leaves the index empty, and a test that makes the store's steps fail
/// counts the steps of the operation it tries, not this.
bool scanQuietly(const std::string& path, SectionIndex::Scan& scan, FileIdentity& identity,
                 const std::stop_token& stop)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {
    };
    bool read = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    // A small file takes a piece no larger than itself.
    const std::uint64_t wanted = static_cast<std::uint64_t>(opened.st_size) + 1;
    std::string piece(read ? static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, wanted)) : 0, '\0');
    while (read && !stop.stop_requested()) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        scan.Feed(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    }
    const std::optional<FileIdentity> after = platform::IdentityOfDescriptor(fd);
    ::close(fd);
    identity = after && *after == platform::IdentityOf(opened) ? *after : FileIdentity{};
    return read && !stop.stop_requested();
}

/// The index hashes every bracket line of the file on each build: eight bytes a step, mixed
/// once at the end, where the library's hash takes a byte at a time. Only the index's own
/// tables use it, and a collision costs one more line read, never a wrong answer.
std::uint64_t hashOf(std::string_view line)
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    const char* const data = line.data();
    const std::size_t size = line.size();
    std::uint64_t hash = size * kMultiplier;
    auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
    };
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, 8);
        mix(word);
    }
    if (at < size) {
        // The last eight bytes, overlapping the step before, where the line has eight.
        std::uint64_t word = 0;
        if (size >= 8) {
            std::memcpy(&word, data + size - 8, 8);
        } else {
            for (std::size_t i = at; i < size; ++i)
                word = (word << 8) | static_cast<unsigned char>(data[i]);
        }
        mix(word);
    }
    // The slot comes from the low bits, the fingerprint from the high ones: both must depend
    // on every byte.
    return platform::SpreadHashBits(hash);
}

std::uint32_t fingerprintOf(std::uint64_t hash)
{
    return static_cast<std::uint32_t>(hash >> 32);
}

/// The raw line that starts at `start`, read a little at a time and no further than `end`: a
/// bracket line is short, the section after it may be megabytes. `ended` tells whether a line
/// feed ended it.
bool readLineAt(int fd, std::uint64_t start, std::uint64_t end, std::string& raw, bool& ended)
{
    constexpr std::size_t kLinePiece = 4096;
    raw.clear();
    ended = false;
    std::string piece;
    for (std::uint64_t at = start; at < end && !ended; at += piece.size()) {
        if (!platform::StepReadAt(
                fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kLinePiece)), piece))
            return false;
        const std::size_t lf = piece.find('\n');
        ended = lf != std::string::npos;
        raw.append(piece, 0, ended ? lf : piece.size());
    }
    return true;
}

/// The first line feed from `from` on that a "[" or a CR follows, or npos; one before an empty
/// CR LF line, common in a data file, is passed over. 16 places a step, as most lines start
/// with neither.
std::size_t nextLineFeedBeforeBracketOrCr(std::string_view bytes, std::size_t from)
{
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i bracket = _mm_set1_epi8('[');
    const __m128i cr = _mm_set1_epi8('\r');
    // Each step also reads the two bytes after its last one.
    for (; at + 18 <= size; at += 16) {
        const auto load = [data](std::size_t i) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        };
        const __m128i second = load(at + 1);
        const __m128i crNotEmpty =
            _mm_andnot_si128(_mm_cmpeq_epi8(load(at + 2), lf), _mm_cmpeq_epi8(second, cr));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpeq_epi8(load(at), lf), _mm_or_si128(_mm_cmpeq_epi8(second, bracket), crNotEmpty))));
        if (hits != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(hits));
    }
#endif
    for (; at + 1 < size; ++at) {
        if (data[at] == '\n' &&
            (data[at + 1] == '[' || (data[at + 1] == '\r' && (at + 2 == size || data[at + 2] != '\n'))))
            return at;
    }
    return std::string_view::npos;
}

} // namespace

SectionIndex::Scan::Scan() : m_area(kSeparatorLine) {}

bool SectionIndex::Scan::mayBeBracketLine(char first)
{
    // After its CRs are dropped a bracket line starts with "[", so the raw line starts with
    // it or with a CR.
    return first == '[' || first == '\r';
}

void SectionIndex::Scan::takeLine(std::uint64_t offset, std::string_view raw)
{
    if (raw.empty() || !mayBeBracketLine(raw.front()))
        return;
    const std::string_view line = platform::TextOfLine(raw, m_scratch);
    if (IsBracketLine(line))
        m_lines.push_back({offset, hashOf(line)});
}

void SectionIndex::Scan::Feed(std::string_view bytes)
{
    m_area.Feed(bytes);
    const std::uint64_t offset = m_size;
    m_size += bytes.size();
    if (bytes.empty())
        return;
    bool lineStart = m_atLineStart;
    std::size_t start = 0;
    if (!m_pending.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            m_pending.append(bytes);
            return;
        }
        m_pending.append(bytes.substr(0, lf));
        takeLine(m_pendingOffset, m_pending);
        m_pending.clear();
        start = lf + 1;
        lineStart = true;
    }
    // Only the lines that start with "[" or a CR are looked at; the rest are passed over by
    // searching the bytes for the line feeds before such lines.
    for (;;) {
        if (lineStart && start < bytes.size() && mayBeBracketLine(bytes[start])) {
            const std::size_t lf = bytes.find('\n', start);
            if (lf == std::string_view::npos) {
                m_pendingOffset = offset + start;
                m_pending.assign(bytes.substr(start));
                m_atLineStart = false;
                return;
            }
            takeLine(offset + start, bytes.substr(start, lf - start));
            start = lf + 1;
            continue;
        }
        if (lineStart && start == bytes.size())
            break;
        const std::size_t lf = nextLineFeedBeforeBracketOrCr(bytes, start);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
        lineStart = true;
    }
    m_atLineStart = bytes.back() == '\n';
}

void SectionIndex::Scan::Finish()
{
    if (!m_pending.empty())
        takeLine(m_pendingOffset, m_pending);
    m_pending.clear();
    m_pending.shrink_to_fit();
}

SectionIndex::~SectionIndex()
{
    // The build's thread takes the lock to hand over what it found: it is stopped and joined
    // before anything else of the index goes.
    m_rebuild = std::jthread();
}

void SectionIndex::Clear()
{
    const std::lock_guard lock(m_mutex);
    clearLocked();
}

void SectionIndex::clearLocked()
{
    ++m_generation;
    m_built = false;
    m_path.clear();
    m_identity = {};
    m_header.clear();
    m_header.shrink_to_fit();
    m_areaStarts.clear();
    m_areaStarts.shrink_to_fit();
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_areaStart = 0;
    m_hasArea = false;
    m_size = 0;
}

SectionIndex::Tables SectionIndex::releaseLocked()
{
    Tables tables{std::move(m_header), std::move(m_areaStarts), std::move(m_slots)};
    clearLocked();
    return tables;
}

void SectionIndex::insert(std::uint64_t hash, std::uint32_t ordinal)
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        if (m_slots[at].ordinalPlusOne == 0) {
            m_slots[at] = {ordinal + 1, fingerprintOf(hash)};
            return;
        }
    }
}

std::uint64_t SectionIndex::lineStart(std::size_t ordinal) const
{
    if (ordinal < m_header.size())
        return m_header[ordinal].offset;
    ordinal -= m_header.size();
    return ordinal < m_areaStarts.size() ? m_areaStart + m_areaStarts[ordinal] : m_size;
}

bool SectionIndex::Build(const std::string& path)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_wholeReadsAsked;
    }
    Scan scan;
    FileIdentity identity;
    const bool read = platform::ReadFileForUpdateInPieces(
        path,
        [&scan](char* bytes, std::size_t size) {
            scan.Feed(std::string_view(bytes, size));
            return true;
        },
        kReadPiece, &identity);
    scan.Finish();
    const std::lock_guard lock(m_mutex);
    if (!read) {
        clearLocked();
        return false;
    }
    return adoptLocked(path, identity, std::move(scan));
}

bool SectionIndex::Adopt(const std::string& path, const FileIdentity& identity, Scan&& scan)
{
    const std::lock_guard lock(m_mutex);
    return adoptLocked(path, identity, std::move(scan));
}

bool SectionIndex::adoptLocked(const std::string& path, const FileIdentity& identity, Scan&& scan,
                               bool ownWrite)
{
    clearLocked();
    if (identity.size < 0 || static_cast<std::uint64_t>(identity.size) != scan.m_size ||
        (!ownWrite && changedLately(identity)))
        return false;
    // Without a separator line a save copies nothing, so no line counts as the entry area's
    // that a save would carry over; the whole file is indexed as one area all the same.
    m_hasArea = scan.m_area.Found().has_value();
    m_areaStart = scan.m_area.Found().value_or(0);
    std::vector<Scan::Marked>& lines = scan.m_lines;
    const auto areaBegin = std::find_if(
        lines.begin(), lines.end(), [this](const Scan::Marked& line) { return line.offset >= m_areaStart; });
    m_header.assign(lines.begin(), areaBegin);
    const std::size_t areaCount = static_cast<std::size_t>(lines.end() - areaBegin);
    // At most two thirds full: a search still probes a few neighbouring slots, and at ten
    // million sections the table takes 128 MB instead of the 256 MB a half-full one took.
    std::size_t slotCount = 16;
    while (slotCount < areaCount + areaCount / 2)
        slotCount *= 2;
    // Both live as long as the index: in huge pages they go back at once at the end.
    m_slots = {};
    m_slots.reserve(slotCount);
    platform::AdviseHugePages(m_slots.data(), slotCount * sizeof(Slot));
    m_slots.assign(slotCount, Slot{});
    m_areaStarts.reserve(areaCount);
    platform::AdviseHugePages(m_areaStarts.data(), areaCount * sizeof(std::uint64_t));
    for (auto line = areaBegin; line != lines.end(); ++line) {
        insert(line->hash, static_cast<std::uint32_t>(m_areaStarts.size()));
        m_areaStarts.push_back(line->offset - m_areaStart);
    }
    m_size = scan.m_size;
    m_identity = identity;
    m_path = path;
    m_built = true;
    return true;
}

void SectionIndex::FollowRewrite(const std::string& path, Scan&& written,
                                 const std::optional<FileIdentity>& made)
{
    if (!made)
        return;
    written.Finish();
    const std::lock_guard lock(m_mutex);
    // As after a save: the identity was read from the name right after the rename, so no other
    // write can hide behind the same size and times.
    adoptLocked(path, *made, std::move(written), true);
}

bool SectionIndex::AnswersFor(const std::string& path) const
{
    const std::optional<FileIdentity> now = platform::IdentityOfPath(path);
    const std::lock_guard lock(m_mutex);
    return m_built && path == m_path && now && *now == m_identity;
}

std::uint64_t SectionIndex::WholeReadsAsked() const
{
    const std::lock_guard lock(m_mutex);
    return m_wholeReadsAsked;
}

void SectionIndex::RebuildInBackground(const std::string& path)
{
    const std::lock_guard lock(m_mutex);
    ++m_wholeReadsAsked;
    // An open that found the index stale asks for this: freeing the tables (some 200 MB at
    // ten million entries) is left to the build's thread rather than the window's.
    Tables old = releaseLocked();
    if (m_rebuilding) {
        m_rebuildPath = path;
        // The running build frees them once it sees this request, as a new build would.
        m_releasedDuringRebuild.push_back(std::move(old));
        return;
    }
    m_rebuilding = true;
    m_rebuildPath = path;
    // The previous build has handed over and is at its very end, or never ran.
    if (m_rebuild.joinable())
        m_rebuild.join();
    m_rebuild = std::jthread(
        [this, target = path, generation = m_generation, old = std::move(old)](std::stop_token stop) mutable {
            old = {};
            for (;;) {
                Scan scan;
                FileIdentity identity;
                const bool read = scanQuietly(target, scan, identity, stop);
                scan.Finish();
                // Freed after the lock is let go: declared before it, destroyed after it.
                std::vector<Tables> released;
                const std::lock_guard done(m_mutex);
                released.swap(m_releasedDuringRebuild);
                // Asked again while this build read: the file may have changed since, or be
                // another one.
                if (generation != m_generation && !m_built && !stop.stop_requested()) {
                    generation = m_generation;
                    target = m_rebuildPath;
                    continue;
                }
                if (read && generation == m_generation)
                    adoptLocked(target, identity, std::move(scan));
                m_rebuilding = false;
                return;
            }
        });
}

void SectionIndex::FollowSave(const std::string& path, const std::optional<platform::CopiedText>& copied,
                              const FileIdentity& made, std::string_view writtenHead)
{
    if (copied && copied->found && copied->verbatim && copied->source) {
        // The head is indexed from the very bytes this save wrote before the area, not read
        // back: `made` was taken from the name right after the rename, as after a rewrite, so
        // no other write hides behind it.
        Scan head;
        head.Feed(writtenHead);
        head.Finish();
        const std::lock_guard lock(m_mutex);
        if (carryLocked(path, *copied, made, std::move(head)))
            return;
    }
    RebuildInBackground(path);
}

bool SectionIndex::carryLocked(const std::string& path, const platform::CopiedText& copied,
                               const FileIdentity& made, Scan&& head)
{
    // The area the copy took is the one indexed: the same file, the same place, the same size.
    if (!m_built || !m_hasArea || path != m_path || !(*copied.source == m_identity) ||
        copied.from != m_areaStart || copied.size != m_size - m_areaStart)
        return false;
    // And it stands where the copy put it, which is where the next save will look for it: a
    // separator line in the quick note would start the area sooner.
    const std::uint64_t size = copied.to + copied.size;
    if (made.size < 0 || static_cast<std::uint64_t>(made.size) != size || head.m_size != copied.to ||
        head.m_area.Found() != copied.to)
        return false;
    ++m_generation;
    m_header = std::move(head.m_lines);
    m_areaStart = copied.to;
    m_size = size;
    m_identity = made;
    return true;
}

bool SectionIndex::findIn(int fd, std::string_view header, SectionLines& into, bool& found) const
{
    const std::uint64_t hash = hashOf(header);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < m_header.size(); ++i) {
        if (m_header[i].hash == hash)
            candidates.push_back(i);
    }
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask; m_slots[at].ordinalPlusOne != 0; at = (at + 1) & mask) {
        if (m_slots[at].fingerprint == fingerprintOf(hash))
            candidates.push_back(m_header.size() + m_slots[at].ordinalPlusOne - 1);
    }
    std::sort(candidates.begin(), candidates.end());

    // As the reader goes through the file: every match starts the section anew, but the
    // bracket line that ends a matched section is not itself compared. Only the bracket lines
    // are read to find the match that counts; then its section alone.
    found = false;
    std::int64_t lastMatch = -2;
    std::uint64_t contentStart = 0;
    bool headerEnded = false;
    std::string raw;
    std::string scratch;
    for (const std::size_t ordinal : candidates) {
        if (static_cast<std::int64_t>(ordinal) == lastMatch + 1)
            continue;
        const std::uint64_t start = lineStart(ordinal);
        bool ended = false;
        if (!readLineAt(fd, start, lineStart(ordinal + 1), raw, ended))
            return false;
        if (platform::TextOfLine(raw, scratch) != header)
            continue;
        lastMatch = static_cast<std::int64_t>(ordinal);
        contentStart = start + raw.size() + 1;
        headerEnded = ended;
    }
    if (lastMatch < 0)
        return true;
    found = true;
    const std::size_t ordinal = static_cast<std::size_t>(lastMatch);
    const std::uint64_t end = lineStart(ordinal + 1);
    if (!headerEnded) {
        into.Start(0);
        return true;
    }
    // One more for the line end that a section running to the end of the file is given below.
    into.Start(end - contentStart + 1);
    std::string piece;
    for (std::uint64_t at = contentStart; at < end; at += piece.size()) {
        if (!platform::StepReadAt(
                fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kReadPiece)), piece))
            return false;
        into.Feed(std::string_view(piece.data(), platform::DropCarriageReturns(piece.data(), piece.size())));
    }
    // A section that ends at the next bracket line ends with that line's line end; one that
    // runs to the end of the file also has the line after its last line end, empty or not.
    if (ordinal + 1 == lineCount())
        into.Feed("\n");
    return true;
}

std::optional<bool> SectionIndex::Find(const std::string& path, const std::vector<std::string>& spellings,
                                       SectionLines& into) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_built || path != m_path)
        return std::nullopt;
    const OpenedFile file(path);
    if (!file.isOpen() || !(file.identity() == m_identity))
        return std::nullopt;
    for (const std::string& spelling : spellings) {
        bool found = false;
        if (!findIn(file.fd(), SectionHeader(spelling), into, found))
            return std::nullopt;
        if (found)
            return true;
    }
    return false;
}

std::optional<std::optional<std::vector<std::string>>>
SectionIndex::Find(const std::string& path, const std::vector<std::string>& spellings) const
{
    LineList lines;
    const std::optional<bool> found = Find(path, spellings, lines);
    if (!found)
        return std::nullopt;
    return *found ? std::optional(std::move(lines.lines)) : std::nullopt;
}

} // namespace store
