#pragma once

#include "store/linetext.h"
#include "store/saveworker.h"
#include "store/sectionindex.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

class QObject;

namespace store
{

/// Everything the store keeps from one operation to the next for the whole run, and that is
/// neither in the data file nor on the window. One object, made at its first use and gone at
/// the end of the program; the members are listed in the order they go last to first.
struct RunState {
    /// The bytes behind the lines of each memo and the names of the list, by control; a
    /// control's go when the control goes. The window's thread only.
    std::map<const QObject*, ByteSpellings> lineBytes;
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

    /// Last, so that it goes first: its saves still queued at the end use everything above.
    SaveWorker saveWorker;
};

RunState& Run();

} // namespace store
