// The lines of one entry from the data file.
#include "store/entrylines.h"

#include "platform/linecursor.h"
#include "platform/textread.h"
#include "store/datafile.h"
#include "store/outsidechange.h"
#include "store/sectionindex.h"

namespace store
{
namespace
{

/// One name's search through the file's lines in order, as FindEntryLines() makes it: every
/// match starts the section anew, and the bracket line that ends a section is not compared.
class SectionSearch
{
public:
    explicit SectionSearch(std::string_view name) : m_header(SectionHeader(name)) {}

    void Line(std::string_view line)
    {
        if (m_inSection) {
            if (IsBracketLine(line))
                m_inSection = false;
            else
                m_found->append(line).push_back('\n');
            return;
        }
        if (line == m_header) {
            m_found.emplace();
            m_inSection = true;
        }
    }

    /// The section's lines, each ended by '\n'.
    std::optional<std::string>& Found() { return m_found; }

private:
    std::string m_header;
    std::optional<std::string> m_found;
    bool m_inSection = false;
};

/// The whole file searched piece by piece, all spellings at once: never more of it in memory
/// than a piece, a line and the lines found.
std::optional<bool> scanForEntryLines(const std::string& path, const std::vector<std::string>& spellings,
                                      SectionLines& into)
{
    std::vector<SectionSearch> searches(spellings.begin(), spellings.end());
    auto line = [&searches](std::string_view text) {
        for (SectionSearch& search : searches)
            search.Line(text);
    };
    platform::PieceLines lines;
    const bool read = platform::ReadTextFileForUpdateInPieces(path, [&](std::string_view text) {
        lines.Feed(text, [&line](std::string_view whole) {
            line(whole);
            return true;
        });
    });
    if (!read)
        return std::nullopt;
    // The line after the last line end, empty when the file ends with one.
    lines.Finish(line);
    for (SectionSearch& search : searches) {
        if (const std::optional<std::string>& found = search.Found()) {
            into.Start(found->size());
            into.Feed(*found);
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<bool> ReadEntryLines(const std::string& path, const std::vector<std::string>& spellings,
                                   SectionLines& into)
{
    SectionIndex& index = DataFileSectionIndex();
    if (auto lines = index.Find(path, spellings, into))
        return lines;
    // Another program changed the file (or it was never indexed): this open reads the file
    // through once, and then the index is built again off the window's thread, which does not
    // compete with the open for the disk and the processor. What an index that stopped
    // answering halfway handed over is dropped.
    into.Start(0);
    auto lines = scanForEntryLines(path, spellings, into);
    // A take-in under way indexes the file with its own read, and asks for a rebuild itself
    // where that read could not be indexed: a second whole read beside it would only compete.
    if (!OutsideChangeBeingTakenIn())
        index.RebuildInBackground(path);
    return lines;
}

std::optional<std::optional<std::vector<std::string>>>
ReadEntryLines(const std::string& path, const std::vector<std::string>& spellings)
{
    LineList lines;
    const std::optional<bool> found = ReadEntryLines(path, spellings, lines);
    if (!found)
        return std::nullopt;
    return *found ? std::optional(std::move(lines.lines)) : std::nullopt;
}

} // namespace store
