#pragma once

// Small pieces that the store's operations share: paths, text conversion, the warning.
#include "platform/messagebox.h"
#include "store/datafile.h"
#include "store/linetext.h"
#include "store/notestore.h"

#include "platform/textfile.h"

class QObject;
class TFlatMemo;

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store
{

/// Shows lines of the data file in a memo and remembers their bytes.
void ShowByteLines(TFlatMemo* memo, const std::vector<std::string>& lines);

/// The memo's lines as they are to be written: untouched lines with their own bytes.
std::vector<std::string> MemoBytes(const TFlatMemo* memo);

/// Adds the entry names read from the data file to the main list, keeping their bytes.
void ListEntryNames(PackedNames names);

/// The exact bytes of the entry that the main list shows as `name`.
std::string NameBytes(const QString& name);

/// Runs `save` on the save worker, after every save queued before it.
void QueueBackgroundSave(std::function<void()> save);

/// Whether the calling thread is the save worker.
bool OnSaveWorker();

/// From the save worker: the warning is shown on the window's thread.
void PostWarningToWindowThread();

/// The warning of a failed file operation; a save on the worker has it shown on the window's thread.
inline void showWarning()
{
    if (OnSaveWorker())
        PostWarningToWindowThread();
    else
        platform::ShowPlainMessage(fromBytes(kWarningText));
}

/// The header as the window stands now: its mode, and the remembered positions with the
/// current mode's pair taken from the window's place.
Header CurrentHeader();

/// A data file that exists but that the load could not read whole (no permission, a read
/// error, too little memory, not a regular file). No writer of this run replaces it, truncates
/// it or changes its mode: what the user wrote stays as it is. Both are safe on the save worker.
void MarkDataFileUnreadable(const std::string& dataPath);
bool IsDataFileUnreadable(const std::string& dataPath);

/// A rewrite of the data file under way: the file the replacement goes over (the data file,
/// or the regular file a link of that name leads to) and, beside it, the temporary file
/// that holds the new version until the rename.
struct DataFileRewrite {
    std::string dataPath;
    platform::ReplaceTarget target;
    std::string tmpPath;
    std::unique_ptr<platform::TextFileWriter> tmp;
};

/// Starts a rewrite of the data file at `dataPath`: the temporary file is made new, with the
/// data file's permission bits (0600 when there is none yet). nullopt, after the warning, when
/// the data file may not be replaced (not a regular file, or unreadable at the load) or the
/// temporary file cannot be made. Safe on the save worker.
std::optional<DataFileRewrite> StartRewrite(const std::string& dataPath);

enum class Committed { Replaced, Failed, Refused };

/// The last step of every rewrite: finishes the temporary file and gives it the data file's
/// name. A failed write, sync, close, rename or folder sync shows the warning and leaves no
/// temporary file (Failed); a data file that is held open is not replaced, the temporary file
/// waits, and nothing is shown (Refused).
Committed CommitTemporaryFile(DataFileRewrite& rewrite);

/// Gives up a rewrite that could not be completed: the warning, and the temporary file goes.
void AbandonRewrite(DataFileRewrite& rewrite);

} // namespace store
