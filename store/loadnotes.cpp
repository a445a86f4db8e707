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

/// The mode and the remembered positions put on the window in reading order. A coordinate
/// that did not convert stops it there, with the window as far as it got, and throws; the data
/// file then stays held until the program ends, so no save of this run can replace what it
/// could not read.
void placeWindow(const LoadedHeader& loaded, platform::HeldOpenFile& held)
{
    const Header& header = loaded.header;
    Form1->DFSToolBar1->SetMaximized(!header.mini);
    const bool maxi = Form1->DFSToolBar1->Maximized();
    struct Coordinate {
        std::int32_t& remembered;
        std::int32_t value;
        bool shown;
        void (TForm1::*place)(int);
    };
    const Coordinate coordinates[4] = {{MiniTop, header.miniTop, header.mini, &TForm1::SetTop},
                                       {MiniLeft, header.miniLeft, header.mini, &TForm1::SetLeft},
                                       {MaxiTop, header.maxiTop, maxi, &TForm1::SetTop},
                                       {MaxiLeft, header.maxiLeft, maxi, &TForm1::SetLeft}};
    for (int i = 0; i < 4; ++i) {
        if (i == loaded.converted) {
            held.KeepUntilExit();
            throw std::runtime_error(loaded.error);
        }
        const Coordinate& coordinate = coordinates[i];
        coordinate.remembered = coordinate.value;
        if (coordinate.shown)
            (Form1->*coordinate.place)(coordinate.value);
    }
    PlaceMainWindow(Form1);
}

/// The loaded notes on the window: its mode and place, the quick note and the entry list.
void showLoadedNotes(LoadedNotes notes, platform::HeldOpenFile& held)
{
    placeWindow(ConvertHeader(notes), held);
    ShowByteLines(Form1->FlatMemo2, std::move(notes.quickNoteLines));
    EntryCount += static_cast<std::int32_t>(notes.entryNames.size());
    ListEntryNames(std::move(notes.entryNames));
}

} // namespace

void LoadNotes()
{
    const std::string path = DataFilePath(kDataFileName);
    Form1->ActionList1->Tag = 1;

    // The one read of the file also tells what it held, so that another program's change
    // can be told from this program's own writes without reading it again.
    SeenTrace seen;
    platform::FileIdentity readAs;
    std::optional<LoadedNotes> loaded = ReadNotes(path, &seen, &readAs);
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
    RememberReadFile(path, std::move(seen), readAs);
    // Held for the whole load: the save that a switch to mini mode runs must not replace it.
    platform::HeldOpenFile held(path);
    try {
        showLoadedNotes(std::move(*loaded), held);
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
