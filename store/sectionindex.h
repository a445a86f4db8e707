#pragma once

#include "platform/fileidentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where each section of the data file starts, so that opening an entry reads that section's
// bytes instead of the whole file. The index answers only while the file is, by every sign
// the file system gives, the one it was built from; otherwise the caller reads the file again.
namespace store
{

using platform::FileIdentity;

class SectionIndex
{
public:
    /// Reads the file at `path` (in pieces, never whole) and notes every bracket line. False,
    /// with the index left empty, when the file cannot be opened for reading and writing or
    /// read, is not a regular file, changed while it was read, or was written so recently that a
    /// later write of the same size could carry the same modification time.
    bool Build(const std::string& path);
    void Clear();

    /// The lines that FindEntryLines() gives for the first of `spellings` that has a section,
    /// in the file at `path` as it stands now; nullopt inside when none has one. Unanswered
    /// (the outer nullopt) when the index was not built from that file in its present state.
    std::optional<std::optional<std::vector<std::string>>>
    Find(const std::string& path, const std::vector<std::string>& spellings) const;

private:
    struct Slot {
        std::uint32_t ordinalPlusOne = 0; // 0: empty
        std::uint32_t fingerprint = 0;
    };

    /// False when the file could not be read where the index says its sections are.
    bool findIn(int fd, std::string_view header, std::optional<std::vector<std::string>>& found) const;
    void insert(std::uint64_t hash, std::uint32_t ordinal);

    std::string m_path;
    FileIdentity m_identity;
    /// File offset of every bracket line, in file order, and the file's size at the end.
    std::vector<std::uint64_t> m_lineStarts;
    /// Open addressing over the hashes of the bracket lines; a power of two in size.
    std::vector<Slot> m_slots;
};

/// The index of the data file that the entry reader uses.
SectionIndex& DataFileSectionIndex();

} // namespace store
