// Opening an entry: its lines into a memo, its name into a label.
#include "main/u_Scriva.h"
#include "store/entrylines.h"
#include "store/storeaccess.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QLabel>

int SelectedEntryIndex()
{
    const int selected = Form1->FlatListBox1->ItemIndex();
    return selected >= 0 && selected < EntryCount ? selected : 0;
}

void ReadEntryContents(const QString& name, TFlatMemo* memo, QLabel* label)
{
    using namespace store;
    ShownLines lines;
    const std::optional<bool> found = ReadEntryLines(DataFilePath(kDataFileName), {NameBytes(name)}, lines);
    if (!found) {
        showWarning();
        return;
    }
    if (label) {
        label->setText(name);
        label->adjustSize();
    }
    // A name without a section shows nothing rather than another entry's lines.
    ShowByteLines(memo, *found ? std::move(lines) : ShownLines());
}
