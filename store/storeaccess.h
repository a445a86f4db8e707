#pragma once

// Small pieces that the store's named operations share: the window's text and its bytes,
// the header as the window stands, the warning.
#include "platform/messagebox.h"
#include "store/datafile.h"
#include "store/datafilewrites.h"
#include "store/linetext.h"
#include "store/notestore.h"
#include "widgets/TFlatMemoTextCopy.h"

class QCollator;
class QObject;
class TFlatMemo;

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace store
{

/// Shows lines of the data file in a memo and remembers their bytes.
void ShowByteLines(TFlatMemo* memo, std::vector<std::string> lines);
void ShowByteLines(TFlatMemo* memo, ShownLines lines);

/// A memo's text and the spellings of the lines it was given, taken at once on the window's
/// thread; its bytes can be made later on any thread.
struct MemoSnapshot {
    TFlatMemoTextPieces rawText;
    std::shared_ptr<const ByteSpellings> spellings;

    /// The lines as they are to be written: untouched lines with their own bytes.
    std::vector<std::string> Bytes() const;
};
MemoSnapshot TakeMemoSnapshot(const TFlatMemo* memo);

/// The memo's lines as they are to be written: untouched lines with their own bytes.
std::vector<std::string> MemoBytes(const TFlatMemo* memo);

/// Entry names read from the data file, made ready for the main list wherever the file was
/// read: their texts in the list's order, and the bytes behind them.
struct PreparedNames {
    QStringList sorted;
    NameSpellings spellings;
    /// The names in the file, duplicates included.
    std::size_t count = 0;
};
/// Any thread; `collator` is the list's SortingCollator(). The names' bytes are let go before
/// the sort.
PreparedNames PrepareEntryNames(PackedNames names, const QCollator& collator);
/// Shows the prepared names in the main list in place of its items, which it returns for the
/// caller to free where it suits. Nothing marked. The window's thread.
[[nodiscard]] QStringList ShowPreparedNames(PreparedNames names);

/// Lists the entry names read from the data file in the main list, keeping their bytes.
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

} // namespace store
