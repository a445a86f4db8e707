// The main list: a click on a name opens that entry beside the list.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "widgets/TFlatListBox.h"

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
