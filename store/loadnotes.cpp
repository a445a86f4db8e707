// The load at start: mode, positions, quick note and entry names from the data file.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "store/storeaccess.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QCoreApplication>
#include <memory>
#include <new>
#include <stdexcept>

namespace
{

/// The data file read and parsed piece by piece, so that a large file is never held whole
/// beside its names; nullopt when it cannot be opened, is not a regular file, or cannot be
/// read to its end or its names held in memory.
std::optional<store::LoadedNotes> readNotes(const std::string& path)
{
    try {
        store::DataFileParser parser;
        if (platform::ReadTextFileForUpdateInPieces(
                path, [&parser](std::string_view piece) { parser.Feed(piece); }))
            return parser.Finish();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::nullopt;
}

} // namespace

void LoadNotes()
{
    using namespace store;
    const std::string path = DataFilePath(kDataFileName);
    Form1->ActionList1->Tag = 1;

    std::optional<LoadedNotes> loaded = readNotes(path);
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
    auto held = std::make_unique<platform::HeldOpenFile>(path);

    Form1->DFSToolBar1->SetMaximized(!notes.mini);
    auto coordinate = [&](int index) {
        const std::string& token = notes.coordinateTexts[index];
        const std::optional<std::int32_t> value = ConvertToInteger(token);
        if (!value) {
            // The data file stays held until the program ends, so no save of this run can
            // replace what it could not read.
            held->KeepUntilExit();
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

    ShowByteLines(Form1->FlatMemo2, notes.quickNoteLines);
    EntryCount += static_cast<std::int32_t>(notes.entryNames.size());
    ListEntryNames(std::move(notes.entryNames));

    Form1->ActionList1->Tag = 0;
}
