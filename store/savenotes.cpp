// The save of the header and the quick note, which keeps the entry area as it is.
#include "main/u_Scriva.h"
#include "store/knownfile.h"
#include "store/outsidechange.h"
#include "store/storeaccess.h"
#include "store/writereport.h"
#include "widgets/TFlatMemo.h"

#include <QCoreApplication>
#include <QMetaObject>

void TrimTrailingEmptyLines(TFlatMemo* memo)
{
    memo->DropTrailingEmptyLines();
}

namespace
{

using namespace store;

/// What the save writes before the entry area, as the window stands: the current mode's
/// position is remembered from the window, and the quick note loses its trailing empty lines
/// on screen. Only the taking is on the window's thread; the bytes are made by whoever writes.
struct HeaderAndQuickNote {
    Header header;
    MemoSnapshot quickNote;

    std::string Text() const { return HeaderAndQuickNoteText(header, quickNote.Bytes()); }
};

HeaderAndQuickNote takeHeaderAndQuickNote()
{
    const Header header = CurrentHeader();
    MiniTop = header.miniTop;
    MiniLeft = header.miniLeft;
    MaxiTop = header.maxiTop;
    MaxiLeft = header.maxiLeft;
    TrimTrailingEmptyLines(Form1->FlatMemo2);
    return {header, TakeMemoSnapshot(Form1->FlatMemo2)};
}

/// A save that the loader's hold refused is no failure: the new version waits, unseen. One
/// refused because another program changed the file waits until the window has taken that in.
void warnUnlessSaved(const platform::WriteOutcome& outcome)
{
    if (outcome.failed == platform::WriteStep::Changed) {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [] { StartTakingInOutsideChange(); }, Qt::QueuedConnection);
        return;
    }
    if (!ChangeInPlace(outcome) && outcome.failed != platform::WriteStep::HeldOpen)
        showWarning();
}

} // namespace

void SaveHeaderAndQuickNote()
{
    WaitForBackgroundSaves();
    const std::string dataPath = DataFilePath(kDataFileName);
    // After a load that could not read the data file the program is ending: the user has had
    // the warning, and a second one at the exit save would hold up an end that a signal asked for.
    if (IsDataFileUnreadable(dataPath))
        return;
    const auto headerAndQuickNote = [] {
        return takeHeaderAndQuickNote().Text();
    };
    TakeInOutsideChange();
    platform::WriteOutcome outcome = SaveDataFile(dataPath, headerAndQuickNote);
    // Changed again between the look and the write: once more, so that the end of the program
    // does not go without this save.
    if (outcome.failed == platform::WriteStep::Changed) {
        TakeInOutsideChange();
        outcome = SaveDataFile(dataPath, headerAndQuickNote);
    }
    warnUnlessSaved(outcome);
}

bool SaveHeaderAndQuickNoteWritesNothing()
{
    const std::string dataPath = DataFilePath(kDataFileName);
    return !IsDataFileUnreadable(dataPath) &&
           SaveWouldWriteTheFileAsItStands(dataPath, takeHeaderAndQuickNote().Text());
}

void SaveHeaderAndQuickNoteInBackground()
{
    const std::string dataPath = DataFilePath(kDataFileName);
    if (IsDataFileUnreadable(dataPath))
        return;
    // Another program's change goes first, and is read beside the window: this save waits for
    // the window to have taken it in. The quick note stays marked, so the next tick saves it.
    StartTakingInOutsideChange();
    if (OutsideChangeBeingTakenIn()) {
        Form1->FlatMemo2->Tag = 1;
        return;
    }
    // A save that throws has left no temporary file; the worker warns of it.
    QueueBackgroundSave([dataPath, taken = takeHeaderAndQuickNote()] {
        warnUnlessSaved(SaveDataFile(dataPath, [&taken] { return taken.Text(); }));
    });
}
