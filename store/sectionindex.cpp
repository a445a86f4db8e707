#include "store/sectionindex.h"

#include "platform/filesteps.h"
#include "platform/textread.h"
#include "store/datafile.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{
namespace
{

constexpr std::size_t kReadPiece = 1 << 20;
/// A file written less than this long before it is read may be written again within the same
/// time stamp (file systems keep times as coarse as two seconds), so it is not indexed. Every
/// later write sets the modification time to its own moment, so a file written before that
/// shows any later write; the change time is compared as well, for a writer that puts the
/// modification time back.
constexpr std::int64_t kSettledNanoseconds = 2'000'000'000;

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

    std::optional<FileIdentity> identityNow() const { return platform::IdentityOfDescriptor(m_fd); }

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
    const std::int64_t settled = nanoseconds(now) - kSettledNanoseconds;
    return nanoseconds(identity.modified) > settled;
}

std::uint64_t hashOf(std::string_view line)
{
    return std::hash<std::string_view>{}(line);
}

std::uint32_t fingerprintOf(std::uint64_t hash)
{
    return static_cast<std::uint32_t>(hash >> 32);
}

/// The lines of a section as the entry reader takes them, from the bytes that follow its
/// header line. A section that ends at the next bracket line ends with that line's line
/// end; one that runs to the end of the file also has the line after its last line end.
std::vector<std::string> sectionLines(std::string_view content, bool runsToEnd)
{
    std::vector<std::string> lines;
    platform::LineCursor cursor(content, 0, platform::LineForm::Disk);
    std::string_view line;
    while (cursor.Next(line)) {
        if (cursor.Ended() || runsToEnd)
            lines.emplace_back(line);
    }
    return lines;
}

} // namespace

void SectionIndex::Clear()
{
    m_path.clear();
    m_identity = {};
    m_lineStarts.clear();
    m_lineStarts.shrink_to_fit();
    m_slots.clear();
    m_slots.shrink_to_fit();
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

bool SectionIndex::Build(const std::string& path)
{
    Clear();
    const OpenedFile file(path);
    if (!file.isOpen() || changedLately(file.identity()))
        return false;

    std::vector<std::uint64_t> lineStarts;
    std::vector<std::uint64_t> hashes;
    std::string scratch;
    auto takeLine = [&](std::uint64_t offset, std::string_view raw) {
        // After its CRs are dropped a bracket line starts with "[", so the raw line starts
        // with "[" or a CR.
        if (raw.empty() || (raw.front() != '[' && raw.front() != '\r'))
            return;
        const std::string_view line = platform::TextOfLine(raw, scratch);
        if (!IsBracketLine(line))
            return;
        lineStarts.push_back(offset);
        hashes.push_back(hashOf(line));
    };

    std::string piece(kReadPiece, '\0');
    std::string pending; // the start of a line that runs on into the next piece
    std::uint64_t pendingOffset = 0;
    std::uint64_t offset = 0;
    for (;;) {
        const ssize_t got = platform::StepRead(file.fd(), piece.data(), piece.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t lf = bytes.find('\n', start);
            if (lf == std::string_view::npos) {
                if (pending.empty())
                    pendingOffset = offset + start;
                pending.append(bytes.substr(start));
                break;
            }
            if (pending.empty()) {
                takeLine(offset + start, bytes.substr(start, lf - start));
            } else {
                pending.append(bytes.substr(start, lf - start));
                takeLine(pendingOffset, pending);
                pending.clear();
            }
            start = lf + 1;
        }
        offset += bytes.size();
    }
    if (!pending.empty())
        takeLine(pendingOffset, pending);

    const std::optional<FileIdentity> after = file.identityNow();
    if (!after || !(*after == file.identity()) || static_cast<std::uint64_t>(after->size) != offset)
        return false;

    std::size_t slotCount = 16;
    while (slotCount < 2 * hashes.size())
        slotCount *= 2;
    m_slots.assign(slotCount, Slot{});
    for (std::size_t i = 0; i < hashes.size(); ++i)
        insert(hashes[i], static_cast<std::uint32_t>(i));
    lineStarts.push_back(offset);
    m_lineStarts = std::move(lineStarts);
    m_identity = file.identity();
    m_path = path;
    return true;
}

bool SectionIndex::findIn(int fd, std::string_view header,
                          std::optional<std::vector<std::string>>& found) const
{
    const std::uint64_t hash = hashOf(header);
    const std::size_t mask = m_slots.size() - 1;
    std::vector<std::uint32_t> candidates;
    for (std::size_t at = hash & mask; m_slots[at].ordinalPlusOne != 0; at = (at + 1) & mask) {
        if (m_slots[at].fingerprint == fingerprintOf(hash))
            candidates.push_back(m_slots[at].ordinalPlusOne - 1);
    }
    std::sort(candidates.begin(), candidates.end());

    // As the reader goes through the file: every match starts the section anew, but the
    // bracket line that ends a matched section is not itself compared.
    found.reset();
    std::int64_t lastMatch = -2;
    std::string bytes;
    std::string scratch;
    for (const std::uint32_t ordinal : candidates) {
        if (static_cast<std::int64_t>(ordinal) == lastMatch + 1)
            continue;
        const std::uint64_t start = m_lineStarts[ordinal];
        if (!platform::StepReadAt(fd, start, m_lineStarts[ordinal + 1] - start, bytes))
            return false;
        const std::size_t lf = bytes.find('\n');
        if (platform::TextOfLine(std::string_view(bytes).substr(0, lf), scratch) != header)
            continue;
        lastMatch = ordinal;
        const bool runsToEnd = ordinal + 2 == m_lineStarts.size();
        found = lf == std::string::npos ? std::vector<std::string>()
                                        : sectionLines(std::string_view(bytes).substr(lf + 1), runsToEnd);
    }
    return true;
}

std::optional<std::optional<std::vector<std::string>>>
SectionIndex::Find(const std::string& path, const std::vector<std::string>& spellings) const
{
    if (m_slots.empty() || path != m_path)
        return std::nullopt;
    const OpenedFile file(path);
    if (!file.isOpen() || !(file.identity() == m_identity))
        return std::nullopt;
    std::optional<std::vector<std::string>> lines;
    for (const std::string& spelling : spellings) {
        if (!findIn(file.fd(), SectionHeader(spelling), lines))
            return std::nullopt;
        if (lines)
            break;
    }
    return lines;
}

} // namespace store
