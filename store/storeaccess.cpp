// The pieces that the store's named operations share: the window's text and its bytes, and
// the header as the window stands.
#include "store/storeaccess.h"

#include "main/u_Scriva.h"
#include "store/runstate.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <map>
#include <type_traits>

namespace store
{

namespace
{

/// The spellings of the lines a control shows, as they came from the data file.
template <typename Spellings> std::map<const QObject*, Spellings>& spellingsByControl()
{
    if constexpr (std::is_same_v<Spellings, SharedByteSpellings>)
        return Run().lineBytes;
    else
        return Run().nameBytes;
}

template <typename Spellings> Spellings& spellingsOf(const QObject* control)
{
    auto [entry, added] = spellingsByControl<Spellings>().try_emplace(control);
    if (added)
        QObject::connect(control, &QObject::destroyed,
                         [control] { spellingsByControl<Spellings>().erase(control); });
    return entry->second;
}

} // namespace

void ShowByteLines(TFlatMemo* memo, std::vector<std::string> lines)
{
    ShownLines shown = ShownLines::Of(lines);
    // Not held while the memo takes the text: with a long quick note they would be a third copy.
    lines = {};
    ShowByteLines(memo, std::move(shown));
}

void ShowByteLines(TFlatMemo* memo, ShownLines lines)
{
    // A new set every time, never the old one changed: a save on the worker may still be
    // making bytes with it.
    auto spellings = std::make_shared<ByteSpellings>();
    const bool lastLineEmpty = lines.LastLineEmpty();
    QString text = TFlatMemo::TextOfJoinedLines(spellings->remember(std::move(lines)), lastLineEmpty);
    spellingsOf<SharedByteSpellings>(memo) = std::move(spellings);
    memo->SetText(text);
}

MemoSnapshot TakeMemoSnapshot(const TFlatMemo* memo)
{
    const auto& all = spellingsByControl<SharedByteSpellings>();
    const auto found = all.find(memo);
    return {memo->RawTextPieces(), found == all.end() ? nullptr : found->second};
}

std::vector<std::string> MemoSnapshot::Bytes() const
{
    const QStringList lines = TFlatMemo::LinesOfText(TFlatMemo::TextOfRawText(rawText.Joined()));
    return spellings ? spellings->bytesOf(lines) : ByteSpellings().bytesOf(lines);
}

std::vector<std::string> MemoBytes(const TFlatMemo* memo)
{
    return TakeMemoSnapshot(memo).Bytes();
}

PreparedNames PrepareEntryNames(PackedNames names, const QCollator& collator)
{
    PreparedNames prepared;
    prepared.count = names.size();
    // The names' bytes are let go before the sort: with a million names the two would
    // otherwise be held together.
    QStringList shown = prepared.spellings.remember(std::move(names));
    prepared.sorted = TFlatListBox::SortedUnique(collator, std::move(shown));
    return prepared;
}

QStringList ShowPreparedNames(PreparedNames names)
{
    spellingsOf<NameSpellings>(Form1->FlatListBox1) = std::move(names.spellings);
    return Form1->FlatListBox1->SwapItems(std::move(names.sorted));
}

void ListEntryNames(PackedNames names)
{
    // At the load the list had no items before: nothing to free elsewhere.
    (void)ShowPreparedNames(PrepareEntryNames(std::move(names), Form1->FlatListBox1->SortingCollator()));
}

std::string NameBytes(const QString& name)
{
    const auto& all = spellingsByControl<NameSpellings>();
    const auto found = all.find(Form1->FlatListBox1);
    return found == all.end() ? toBytes(name) : found->second.bytesOf(name);
}

Header CurrentHeader()
{
    const bool maxi = Form1->DFSToolBar1->Maximized();
    Header header{!maxi, MiniTop, MiniLeft, MaxiTop, MaxiLeft};
    (maxi ? header.maxiTop : header.miniTop) = Form1->Top();
    (maxi ? header.maxiLeft : header.miniLeft) = Form1->Left();
    return header;
}

} // namespace store
