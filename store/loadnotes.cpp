// The load at start: mode, positions, quick note and entry names from the data file.
#include "main/u_Scriva.h"
#include "platform/filereplace.h"
#include "store/readnotes.h"
#include "store/storeaccess.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QCoreApplication>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace
{

using namespace store;

/// The mode and the remembered positions from the data file, each put on the window as it is
/// read. A coordinate that does not convert throws; the data file then stays held until the
/// program ends, so no save of this run can replace what it could not read.
void placeWindow(const LoadedNotes& notes, platform::HeldOpenFile& held)
{
    Form1->DFSToolBar1->SetMaximized(!notes.mini);
    auto coordinate = [&](int index) {
        const std::string& token = notes.coordinateTexts[index];
        const std::optional<std::int32_t> value = ConvertToInteger(token);
        if (!value) {
            held.KeepUntilExit();
            throw std::runtime_error(ConversionErrorMessage(token));
        }
        return *value;
    };
    MiniTop = coordinate(0);
    if (notes.mini)
        Form1->SetTop(MiniTop);
    MiniLeft = coordinate(1);
    if (notes.mini)
        Form1->SetLeft(MiniLeft);
    MaxiTop = coordinate(2);
    if (Form1->DFSToolBar1->Maximized())
        Form1->SetTop(MaxiTop);
    MaxiLeft = coordinate(3);
    if (Form1->DFSToolBar1->Maximized())
        Form1->SetLeft(MaxiLeft);
    PlaceMainWindow(Form1);
}

} // namespace

void LoadNotes()
{
    const std::string path = DataFilePath(kDataFileName);
    Form1->ActionList1->Tag = 1;

    std::optional<LoadedNotes> loaded = ReadNotes(path);
    if (!loaded) {
        // Only a missing data file is made anew by the save at the end; one that is there but
        // could not be read stays exactly as it is.
        if (platform::PathIsTaken(path))
            MarkDataFileUnreadable(path);
        showWarning();
        QCoreApplication::quit();
        Form1->ActionList1->Tag = 0;
        return;
    }
    LoadedNotes& notes = *loaded;
    // Held for the whole load: the save that a switch to mini mode runs must not replace it.
    platform::HeldOpenFile held(path);
    try {
        placeWindow(notes, held);
        ShowByteLines(Form1->FlatMemo2, notes.quickNoteLines);
        EntryCount += static_cast<std::int32_t>(notes.entryNames.size());
        ListEntryNames(std::move(notes.entryNames));
    } catch (const std::bad_alloc&) {
        // What the boxes show now is part of the file at best: the exit save must not write
        // it over the whole, so the file counts as unreadable, as after a failed read.
        MarkDataFileUnreadable(path);
        std::fputs("Scriva: too little memory to load the data file; it is left as it is.\n", stderr);
        loaded.reset();
        Form1->FlatMemo2->clear();
        showWarning();
        QCoreApplication::quit();
    }

    Form1->ActionList1->Tag = 0;
}
