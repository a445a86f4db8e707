// The lines of one entry from the data file.
#include "store/entrylines.h"

#include "platform/linecursor.h"
#include "platform/textread.h"
#include "store/datafile.h"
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
                m_found->emplace_back(line);
            return;
        }
        if (line == m_header) {
            m_found.emplace();
            m_inSection = true;
        }
    }

    std::optional<std::vector<std::string>>& Found() { return m_found; }

private:
    std::string m_header;
    std::optional<std::vector<std::string>> m_found;
    bool m_inSection = false;
};

/// The whole file searched piece by piece, all spellings at once: never more of it in memory
/// than a piece, a line and the lines found.
std::optional<std::optional<std::vector<std::string>>>
scanForEntryLines(const std::string& path, const std::vector<std::string>& spellings)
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
        if (search.Found())
            return std::move(search.Found());
    }
    return std::optional<std::vector<std::string>>();
}

} // namespace

std::optional<std::optional<std::vector<std::string>>>
ReadEntryLines(const std::string& path, const std::vector<std::string>& spellings)
{
    SectionIndex& index = DataFileSectionIndex();
    if (auto lines = index.Find(path, spellings))
        return lines;
    // Another program changed the file (or it was never indexed): this open reads the file
    // through once, and then the index is built again off the window's thread, which does not
    // compete with the open for the disk and the processor.
    auto lines = scanForEntryLines(path, spellings);
    index.RebuildInBackground(path);
    return lines;
}

} // namespace store
