#pragma once

#include "platform/fileidentity.h"
#include "platform/linecursor.h"
#include "platform/textcopy.h"
#include "store/sectionlines.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Where each section of the data file starts, so that opening an entry reads that section's
// bytes instead of the whole file. The index answers only while the file is, by every sign
// the file system gives, the one it was built from; otherwise the caller reads the file again.
//
// The entry area (everything after the separator line) is kept apart from the header and
// quick note before it, its places counted from the area's start: a save writes a new header
// and copies the area over unchanged, so the area's part of the index stays true after it.
namespace store
{

using platform::FileIdentity;

class SectionIndex
{
public:
    /// What one read of the data file from its first byte to its last, in disk form, tells
    /// the index: every bracket line and where the entry area starts.
    class Scan
    {
    public:
        Scan();
        /// The file's next bytes, as they stand on disk.
        void Feed(std::string_view raw);
        /// After the last byte: the line that runs to the end of the file.
        void Finish();

    private:
        friend class SectionIndex;
        struct Marked {
            std::uint64_t offset;
            std::uint64_t hash;
        };
        static bool mayBeBracketLine(char first);
        void takeLine(std::uint64_t offset, std::string_view raw);

        std::vector<Marked> m_lines;
        platform::LineEndSearch m_area;
        std::uint64_t m_size = 0;
        /// The start of a line that may be a bracket line and runs on into the next piece.
        std::string m_pending;
        std::uint64_t m_pendingOffset = 0;
        /// The next byte fed starts a line.
        bool m_atLineStart = true;
        std::string m_scratch;
    };

    SectionIndex() = default;
    ~SectionIndex();
    SectionIndex(const SectionIndex&) = delete;
    SectionIndex& operator=(const SectionIndex&) = delete;

    /// Reads the file at `path` (in pieces, never whole) and indexes it. False, with the index
    /// left empty, when the file cannot be opened for reading and writing or read, is not a
    /// regular file, changed while it was read, or was written so recently that another
    /// write could still leave it with the same size and times.
    bool Build(const std::string& path);
    /// Takes what a read of the file at `path` found, the file having been `identity` from
    /// the read's start to its end. False on the same grounds as Build().
    bool Adopt(const std::string& path, const FileIdentity& identity, Scan&& scan);
    void Clear();

    /// After this program's save replaced the file at `path` with `writtenHead` (the bytes it
    /// wrote before the area, in disk form) and the entry area that `copied` tells of, the new
    /// file being `made`: when the copy took the area byte for byte from where the index has
    /// it, out of the very file the index describes, the index keeps the area's part, indexes
    /// the new head from those bytes, and answers for `made`. Anything else is built again in
    /// the background.
    void FollowSave(const std::string& path, const std::optional<platform::CopiedText>& copied,
                    const FileIdentity& made, std::string_view writtenHead);

    /// After this program rewrote the file at `path` whole, `written` having seen every byte
    /// it wrote and `made` being the file the rename put there: the index answers for it at
    /// once. Nothing renamed (the file already held those bytes) leaves the index as it is.
    void FollowRewrite(const std::string& path, Scan&& written, const std::optional<FileIdentity>& made);

    /// Builds the index anew on a thread of its own, unless a build is running already;
    /// until it is done, the index does not answer.
    void RebuildInBackground(const std::string& path);

    /// Whether the index answers for the file at `path` as it stands now.
    bool AnswersFor(const std::string& path) const;
    /// How often the index was asked to read the whole file itself (Build() or a build in the
    /// background): a session pays one such read for every change it could not follow.
    std::uint64_t WholeReadsAsked() const;

    /// The lines that FindEntryLines() gives for the first of `spellings` that has a section,
    /// in the file at `path` as it stands now; nullopt inside when none has one. Unanswered
    /// (the outer nullopt) when the index was not built from that file in its present state.
    std::optional<std::optional<std::vector<std::string>>>
    Find(const std::string& path, const std::vector<std::string>& spellings) const;
    /// Find() with the lines handed to `into` as they are read, the section never held whole:
    /// whether a spelling has a section, or unanswered as above. What `into` was given before
    /// an unanswered find is no section's.
    std::optional<bool> Find(const std::string& path, const std::vector<std::string>& spellings,
                             SectionLines& into) const;

private:
    struct Slot {
        std::uint32_t ordinalPlusOne = 0; // 0: empty
        std::uint32_t fingerprint = 0;
    };

    /// `ownWrite`: this program wrote the file and knows nothing wrote it since; a file
    /// written so lately is otherwise not taken.
    bool adoptLocked(const std::string& path, const FileIdentity& identity, Scan&& scan,
                     bool ownWrite = false);
    bool carryLocked(const std::string& path, const platform::CopiedText& copied, const FileIdentity& made,
                     Scan&& head);
    void clearLocked();
    /// The tables of the index, taken out of it.
    struct Tables {
        std::vector<Scan::Marked> header;
        std::vector<std::uint64_t> areaStarts;
        std::vector<Slot> slotTable;
    };
    /// Empties the index as clearLocked() does, handing its tables to the caller to free.
    Tables releaseLocked();
    std::uint64_t lineStart(std::size_t ordinal) const;
    std::size_t lineCount() const { return m_header.size() + m_areaStarts.size(); }
    /// False when the file could not be read where the index says its sections are.
    bool findIn(int fd, std::string_view header, SectionLines& into, bool& found) const;
    void insert(std::uint64_t hash, std::uint32_t ordinal);

    mutable std::mutex m_mutex;
    std::string m_path;
    FileIdentity m_identity;
    bool m_built = false;
    /// The bracket lines before the entry area, by file offset.
    std::vector<Scan::Marked> m_header;
    /// Where the entry area starts; 0 in a file without one, which is then indexed as one area.
    std::uint64_t m_areaStart = 0;
    bool m_hasArea = false;
    /// Offset of every bracket line of the entry area from the area's start, in file order.
    std::vector<std::uint64_t> m_areaStarts;
    std::uint64_t m_size = 0;
    /// Open addressing over the hashes of the area's bracket lines; a power of two in size.
    std::vector<Slot> m_slots;

    std::uint64_t m_wholeReadsAsked = 0;
    bool m_rebuilding = false;
    /// The file the latest request asked to be built from.
    std::string m_rebuildPath;
    /// Counts every change of the index, so that a build that another change overtook does
    /// not put back what it read of an older file.
    std::uint64_t m_generation = 0;
    /// Tables released while a build ran, for that build's thread to free.
    std::vector<Tables> m_releasedDuringRebuild;
    /// Last, so that it goes first: a build still running is stopped before the rest goes.
    std::jthread m_rebuild;
};

/// The index of the data file that the entry reader uses.
SectionIndex& DataFileSectionIndex();

} // namespace store
