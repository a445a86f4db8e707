#pragma once

#include <optional>
#include <string>
#include <vector>

class QObject;

// Another program's change to the data file, taken in by the window: a sync tool, an editor or
// a second session may write the file while this program runs.

/// Watches the data file's folder (and a link target's folder) from now on, so that a change
/// made while the program sits idle is taken in within a moment. The watch ends with `owner`.
/// Only after a load that read the file.
void WatchDataFile(QObject* owner);

/// Compares the data file with the one last loaded or written here and takes in what another
/// program changed: its quick note when this one was not edited here, its entries in the list.
/// When both sides changed the quick note, the other side's file is kept as a conflict copy; a
/// vanished or shrunken file gets back the entries it lost. Tells the user once of what needs
/// telling. Every writer calls it first: it waits for the save worker, and takes in at once
/// what a take-in started beside the window has read. The window's thread only.
void TakeInOutsideChange();

/// The same take-in with its reads beside the window: the save worker reads, indexes and
/// parses the file, in order with this program's saves, while the window goes on (an entry
/// opened meanwhile is read from the file as it stands). The window takes the result in from
/// its event loop, unless this program wrote the file since or the file changed again after
/// the read: then the take-in starts again. Nothing starts while the file is, by its identity,
/// the one last seen. The window's thread only.
void StartTakingInOutsideChange();
/// Whether a take-in started beside the window is not yet taken in, or a take-in is being made
/// now: a save of this program's own waits for it, since it would go over a change that the
/// window has not shown.
bool OutsideChangeBeingTakenIn();

/// Tells the user, once per copy, of the copies that a sync tool left beside the data file when
/// two machines changed it at once, and of those that this program kept beside a linked data
/// file on another machine (or in an earlier run): nothing of them shows here.
void TellSyncConflictCopies();

namespace store
{

/// A name for a new conflict copy of the file `fileName` in `folder`, made of the local time
/// and a number where that is taken: "ScrivaIt.conflict-2026-12-16-044500.ini".
std::string NewConflictCopyName(const std::string& folder, const std::string& fileName);

/// Whether `fileName`, in the folder of a data file whose name is `dataFileName`, is a copy
/// that a sync tool made of it when two machines changed it at once.
bool IsSyncConflictCopy(const std::string& fileName, const std::string& dataFileName);

/// Whether `fileName` has the name this program gives a conflict copy of `dataFileName`.
bool IsOwnConflictCopy(const std::string& fileName, const std::string& dataFileName);

/// The file that the data file at `dataPath` links to, when that is a regular file in another
/// folder than the data folder (mostly a synced one); nullopt otherwise.
std::optional<std::string> LinkedDataFileElsewhere(const std::string& dataPath);

} // namespace store
