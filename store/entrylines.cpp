// The lines of one entry from the data file.
#include "store/entrylines.h"

#include "platform/textread.h"
#include "store/datafile.h"
#include "store/sectionindex.h"

namespace store
{

std::optional<std::optional<std::vector<std::string>>>
ReadEntryLines(const std::string& path, const std::vector<std::string>& spellings)
{
    SectionIndex& index = DataFileSectionIndex();
    auto lines = index.Find(path, spellings);
    if (!lines && index.Build(path))
        lines = index.Find(path, spellings);
    if (lines)
        return lines;

    const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
    if (!text)
        return std::nullopt;
    std::optional<std::vector<std::string>> found;
    for (const std::string& spelling : spellings) {
        found = FindEntryLines(*text, spelling);
        if (found)
            break;
    }
    return found;
}

} // namespace store
