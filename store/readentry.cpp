// Opening an entry: its lines into a memo, its name into a label.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "store/sectionindex.h"
#include "store/storeaccess.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QLabel>

int SelectedEntryIndex()
{
    const int selected = Form1->FlatListBox1->ItemIndex();
    return selected >= 0 && selected < EntryCount ? selected : 0;
}

namespace
{

/// The lines of the first spelling that has a section, from the data file as it stands now:
/// through the section index while the file is the one it was built from, otherwise by
/// reading the whole file (and indexing it for the next time). The outer nullopt when the
/// data file cannot be opened.
std::optional<std::optional<std::vector<std::string>>>
findEntryLines(const std::string& path, const std::vector<std::string>& spellings)
{
    store::SectionIndex& index = store::DataFileSectionIndex();
    auto lines = index.Find(path, spellings);
    if (!lines && index.Build(path))
        lines = index.Find(path, spellings);
    if (lines)
        return lines;

    const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
    if (!text)
        return std::nullopt;
    std::optional<std::vector<std::string>> found;
    for (const std::string& spelling : spellings) {
        found = store::FindEntryLines(*text, spelling);
        if (found)
            break;
    }
    return found;
}

} // namespace

void ReadEntryContents(const QString& name, TFlatMemo* memo, QLabel* label)
{
    using namespace store;
    const auto lines = findEntryLines(DataFilePath(kDataFileName), {NameBytes(name)});
    if (!lines) {
        showWarning();
        return;
    }
    if (label) {
        label->setText(name);
        label->adjustSize();
    }
    // A name without a section shows nothing rather than another entry's lines.
    ShowByteLines(memo, *lines ? **lines : std::vector<std::string>());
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
