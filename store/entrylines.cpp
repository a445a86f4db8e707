// The lines of one entry from the data file.
#include "store/entrylines.h"

#include "store/entryscan.h"
#include "store/outsidechange.h"
#include "store/sectionindex.h"

namespace store
{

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
    auto lines = ScanForEntryLines(path, spellings, into);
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
