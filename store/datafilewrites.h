#pragma once

#include "platform/filereplace.h"

#include <functional>
#include <optional>
#include <string>

namespace platform
{
class TextFileWriter;
}

// Every replacement of the data file, as plain data in and one outcome out: the caller
// decides what the user sees. None of these touches a window; all are safe on the save worker.
namespace store
{

/// A data file that exists but that the load could not read whole (no permission, a read
/// error, too little memory, not a regular file). No writer of this run replaces it, truncates
/// it or changes its mode: what the user wrote stays as it is.
void MarkDataFileUnreadable(const std::string& dataPath);
bool IsDataFileUnreadable(const std::string& dataPath);

/// Writes the new data file from the old one, which `fill` is given as it stands (missing,
/// or the regular file that the rename goes over).
using DataFileFill =
    std::function<platform::WriteOutcome(const platform::ReplaceTarget& old, platform::TextFileWriter& out)>;

/// The one way the data file at `dataPath` is replaced: through "Scriva.tmp" beside the file
/// the replacement goes over (a link of that name stays a link), with that file's permission
/// bits. A data file that is no regular file, or that the load could not read, is never
/// replaced.
platform::WriteOutcome ReplaceDataFile(const std::string& dataPath, const DataFileFill& fill,
                                       platform::WhenHeldOpen whenHeld = platform::WhenHeldOpen::Discard);

/// The save: what `headerAndQuickNote` gives, then the old file's entry area as it stands. It is
/// asked once the temporary file is open: a save that cannot start takes nothing from the
/// window. A data file that is held open is not replaced, and the new version waits in the
/// temporary file.
platform::WriteOutcome SaveDataFile(const std::string& dataPath,
                                    const std::function<std::string()>& headerAndQuickNote);

/// The entry writers: the data file that `build` makes of the old one's text. Without a data
/// file, `build` starts from `fresh`, or the rewrite fails when there is none.
platform::WriteOutcome RewriteDataFile(const std::string& dataPath, const std::optional<std::string>& fresh,
                                       const std::function<std::string(const std::string& old)>& build);

} // namespace store
