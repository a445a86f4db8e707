#pragma once

#include "store/sectionlines.h"

#include <optional>
#include <string>
#include <vector>

namespace store
{

/// The lines of the first of `spellings` that has a section, from the data file at `path` as
/// it stands now: through the section index while the file is the one it was built from,
/// otherwise by reading the whole file through once (while the index is built again). nullopt inside
/// when no spelling has a section; the outer nullopt when the data file cannot be read.
std::optional<std::optional<std::vector<std::string>>>
ReadEntryLines(const std::string& path, const std::vector<std::string>& spellings);
/// ReadEntryLines() with the lines handed to `into`: whether a spelling has a section, nullopt
/// when the data file cannot be read.
std::optional<bool> ReadEntryLines(const std::string& path, const std::vector<std::string>& spellings,
                                   SectionLines& into);

} // namespace store
