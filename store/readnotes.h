#pragma once

#include "store/datafile.h"

#include <optional>
#include <string>

namespace store
{

/// The data file read and parsed piece by piece, so that a large file is never held whole
/// beside its names; nullopt when it cannot be opened, is not a regular file, or cannot be
/// read to its end or its names held in memory.
std::optional<LoadedNotes> ReadNotes(const std::string& path);

} // namespace store
