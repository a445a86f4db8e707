// The save of the header and the quick note, which keeps the entry area as it is.
#include "main/u_Scriva.h"
#include "store/outsidechange.h"
#include "store/storeaccess.h"
#include "store/writereport.h"
#include "widgets/TFlatMemo.h"

#include <QCoreApplication>
#include <QMetaObject>

void TrimTrailingEmptyLines(TFlatMemo* memo)
{
    const QStringList lines = memo->Lines();
    qsizetype count = lines.size();
    while (count > 1 && (lines.at(count - 1).isEmpty() || lines.at(count - 1) == QLatin1String("\n")))
        --count;
    if (count != lines.size())
        memo->SetLines(lines.mid(0, count));
}

namespace
{

using namespace store;

/// What the save writes before the entry area, taken from the window as it stands: the
/// current mode's position is remembered from the window, and the quick note loses its
/// trailing empty lines on screen.
std::string takeHeaderAndQuickNote()
{
    const Header header = CurrentHeader();
    MiniTop = header.miniTop;
    MiniLeft = header.miniLeft;
    MaxiTop = header.maxiTop;
    MaxiLeft = header.maxiLeft;
    TrimTrailingEmptyLines(Form1->FlatMemo2);
    return HeaderAndQuickNoteText(header, MemoBytes(Form1->FlatMemo2));
}

/// A save that the loader's hold refused is no failure: the new version waits, unseen. One
/// refused because another program changed the file waits until the window has taken that in.
void warnUnlessSaved(const platform::WriteOutcome& outcome)
{
    if (outcome.failed == platform::WriteStep::Changed) {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [] { TakeInOutsideChange(); }, Qt::QueuedConnection);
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
    TakeInOutsideChange();
    platform::WriteOutcome outcome = SaveDataFile(dataPath, takeHeaderAndQuickNote);
    // Changed again between the look and the write: once more, so that the end of the program
    // does not go without this save.
    if (outcome.failed == platform::WriteStep::Changed) {
        TakeInOutsideChange();
        outcome = SaveDataFile(dataPath, takeHeaderAndQuickNote);
    }
    warnUnlessSaved(outcome);
}

void SaveHeaderAndQuickNoteInBackground()
{
    const std::string dataPath = DataFilePath(kDataFileName);
    if (IsDataFileUnreadable(dataPath))
        return;
    TakeInOutsideChange();
    // A save that throws has left no temporary file; the worker warns of it.
    QueueBackgroundSave([dataPath, text = takeHeaderAndQuickNote()] {
        warnUnlessSaved(SaveDataFile(dataPath, [&text] { return text; }));
    });
}
