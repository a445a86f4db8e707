#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Earlier states of the data file, kept in a folder beside it so that an entry erased or
// changed by mistake, or a quick note overwritten by another writer, can still be restored by
// copying one of them over the data file while the program is not running.
namespace platform
{
class TextFileWriter;
}

namespace store
{

inline constexpr std::string_view kVersionsFolderName = "ScrivaIt.versions";
/// At least this many of the latest distinct states stay; older ones go.
inline constexpr std::size_t kKeptVersionCount = 20;

/// Keeps the current bytes of the data file at `dataPath` as a new version named
/// "ScrivaIt-YYYY-MM-DD-HHMMSS.ini" after the time in UTC, with "-2", "-3", ... before ".ini"
/// when that name is taken. Nothing is added when they equal the newest kept version. The
/// oldest versions beyond kKeptVersionCount are removed, but never one that holds an entry
/// name no other kept version holds. Never throws and never changes the data file: a failure
/// is logged on stderr and gives false. The file steps pass the fault hook by.
bool KeepVersion(const std::string& dataPath);

/// Writes a version's bytes; false when they could not all be had.
using VersionFill = std::function<bool(platform::TextFileWriter& out)>;
/// As KeepVersion(dataPath), with the bytes that `fill` writes: a state of the data file that
/// is no longer on disk under its name.
bool KeepVersion(const std::string& dataPath, const VersionFill& fill);

/// The kept versions of the data file at `dataPath`, full paths, oldest first.
std::vector<std::string> KeptVersions(const std::string& dataPath);

} // namespace store
