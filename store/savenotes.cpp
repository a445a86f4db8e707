// The save of the header and the quick note, which keeps the entry area as it is.
#include "main/u_Scriva.h"
#include "store/storeaccess.h"
#include "widgets/TFlatMemo.h"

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

/// A save that the loader's hold refused is no failure: the new version waits, unseen.
void warnUnlessSaved(const platform::WriteOutcome& outcome)
{
    if (!outcome.Replaced() && outcome.failed != platform::WriteStep::HeldOpen)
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
    warnUnlessSaved(SaveDataFile(dataPath, [] { return takeHeaderAndQuickNote().Text(); }));
}

void SaveHeaderAndQuickNoteInBackground()
{
    const std::string dataPath = DataFilePath(kDataFileName);
    if (IsDataFileUnreadable(dataPath))
        return;
    // A save that throws has left no temporary file; the worker warns of it.
    QueueBackgroundSave([dataPath, taken = takeHeaderAndQuickNote()] {
        warnUnlessSaved(SaveDataFile(dataPath, [&taken] { return taken.Text(); }));
    });
}
