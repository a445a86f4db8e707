#pragma once

#include "store/knownfile.h"
#include "store/linetext.h"
#include "store/saveworker.h"
#include "store/sectionindex.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class QObject;

namespace store
{

/// Everything the store keeps from one operation to the next for the whole run, and that is
/// neither in the data file nor on the window. The program makes one in main() before
/// anything else and lets it go last; while it lives, it is the one Run() answers. The members
/// are listed in the order they go last to first.
struct RunState {
    RunState();
    ~RunState();
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    /// The bytes behind the lines of each memo and the names of the list, by control; a
    /// control's go when the control goes. The window's thread only; a save on the worker
    /// holds its own share of the memo's spellings.
    std::map<const QObject*, SharedByteSpellings> lineBytes;
    std::map<const QObject*, NameSpellings> nameBytes;

    /// Where each section of the data file starts. Kept by the load and by the saves (the save
    /// worker's too), built again on a thread of its own; behind its own lock.
    SectionIndex sectionIndex;

    /// Data files that the load could not read, which no writer of this run replaces. Asked
    /// by the save worker too.
    std::mutex unreadableMutex;
    std::set<std::string> unreadable;

    /// How many saves on the worker failed without the user having been told yet.
    std::mutex warningsMutex;
    int pendingWarnings = 0;

    /// The data file as it was last loaded or written here. Asked by the save worker too.
    std::mutex seenMutex;
    std::optional<SeenFile> seen;

    /// The sync tools' conflict copies that the user has been told of. The window's thread only.
    std::set<std::string> toldConflictCopies;

    /// Last, so that it goes first: its saves still queued at the end use everything above.
    SaveWorker saveWorker;

private:
    /// The one Run() answered before this one was made, which it answers again after.
    RunState* m_previous;
};

/// The run state that lives now: the latest one made. Code that uses the store without a
/// program around it (a test, a benchmark) and makes none gets one made at the first use.
RunState& Run();

} // namespace store
