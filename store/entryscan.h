#pragma once

#include "store/sectionlines.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace store
{

/// What ReadEntryLines() gives, without the index: the whole file searched in pieces of about `pieceSize`
/// bytes, never held whole. In memory at once: a piece (or one line longer than a piece) and
/// the lines found.
std::optional<bool> ScanForEntryLines(const std::string& path, const std::vector<std::string>& spellings,
                                      SectionLines& into, std::size_t pieceSize = std::size_t(1) << 18);

} // namespace store
