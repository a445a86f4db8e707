// Opening an entry: its lines into a memo, its name into a label.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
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
    const std::string path = DataFilePath(kDataFileName);
    const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
    if (!text) {
        showWarning();
        return;
    }
    if (label) {
        label->setText(name);
        label->adjustSize();
    }
    // A name without a section shows nothing rather than another entry's lines.
    const std::optional<std::vector<std::string>> lines = FindEntryLines(*text, NameBytes(name));
    ShowByteLines(memo, lines ? *lines : std::vector<std::string>());
}

void TForm1::FlatListBox1Click()
{
    if (FlatListBox1->Count() == 0)
        return;
    ActionList1->Tag = 1;
    struct SoundBackOn {
        TActionList* list;
        ~SoundBackOn() { list->Tag = 0; }
    } soundBackOn{ActionList1};
    ReadEntryContents(FlatListBox1->Item(SelectedEntryIndex()), FlatMemo1, Label1);
}
