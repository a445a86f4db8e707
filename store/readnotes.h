#pragma once

#include "store/datafile.h"
#include "store/knownfile.h"

#include <optional>
#include <string>

namespace store
{

/// The data file read and parsed piece by piece, so that a large file is never held whole
/// beside its names; nullopt when it cannot be opened, is not a regular file, or cannot be
/// read to its end or its names held in memory.
/// `seen`, if given, is shown the file's bytes as they pass, and `readAs` gets the identity the
/// file had from the read's start to its end.
std::optional<LoadedNotes> ReadNotes(const std::string& path, SeenTrace* seen = nullptr,
                                     platform::FileIdentity* readAs = nullptr);

/// The header numbers of loaded notes, converted in reading order up to the first coordinate
/// that does not convert.
struct LoadedHeader {
    /// The mode, and the coordinates that converted; the others are 0.
    Header header;
    /// How many of the four coordinates (mini top, mini left, maxi top, maxi left) converted.
    int converted = 0;
    /// Why the next one did not; empty when all four converted.
    std::string error;
};

LoadedHeader ConvertHeader(const LoadedNotes& notes);

} // namespace store
