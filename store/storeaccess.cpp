// The pieces that the store's operations share: text conversion, the header as the window
// stands, and the last step of every rewrite.
#include "store/storeaccess.h"

#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <map>
#include <set>

namespace store
{

namespace
{

std::map<const QObject*, ByteSpellings>& spellingsByControl()
{
    static std::map<const QObject*, ByteSpellings> spellings;
    return spellings;
}

} // namespace

ByteSpellings& SpellingsOf(const QObject* control)
{
    auto [entry, added] = spellingsByControl().try_emplace(control);
    if (added)
        QObject::connect(control, &QObject::destroyed, [control] { spellingsByControl().erase(control); });
    return entry->second;
}

void ShowByteLines(TFlatMemo* memo, const std::vector<std::string>& lines)
{
    ByteSpellings& spellings = SpellingsOf(memo);
    spellings.clear();
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        shown.append(spellings.remember(line));
    memo->SetLines(shown);
}

std::vector<std::string> MemoBytes(const TFlatMemo* memo)
{
    const auto found = spellingsByControl().find(memo);
    const QStringList lines = memo->Lines();
    return found == spellingsByControl().end() ? ByteSpellings().bytesOf(lines)
                                               : found->second.bytesOf(lines);
}

std::string NameBytes(const QString& name)
{
    return SpellingsOf(Form1->FlatListBox1).bytesOf(name);
}

Header CurrentHeader()
{
    const bool maxi = Form1->DFSToolBar1->Maximized();
    Header header{!maxi, MiniTop, MiniLeft, MaxiTop, MaxiLeft};
    (maxi ? header.maxiTop : header.miniTop) = Form1->Top();
    (maxi ? header.maxiLeft : header.miniLeft) = Form1->Left();
    return header;
}

namespace
{

std::set<std::string>& unreadableDataFiles()
{
    static std::set<std::string> paths;
    return paths;
}

} // namespace

void MarkDataFileUnreadable(const std::string& dataPath)
{
    unreadableDataFiles().insert(dataPath);
}

bool IsDataFileUnreadable(const std::string& dataPath)
{
    return unreadableDataFiles().count(dataPath) > 0;
}

std::optional<DataFileRewrite> StartRewrite()
{
    DataFileRewrite rewrite;
    rewrite.dataPath = DataFilePath(kDataFileName);
    rewrite.target = platform::FindReplaceTarget(rewrite.dataPath);
    if (IsDataFileUnreadable(rewrite.dataPath) ||
        rewrite.target.kind == platform::ReplaceTarget::Kind::Unusable) {
        showWarning();
        return std::nullopt;
    }
    rewrite.tmpPath = rewrite.target.Beside(kTempFileName);
    rewrite.tmp = std::make_unique<platform::TextFileWriter>(rewrite.tmpPath, rewrite.target.permissions);
    if (!rewrite.tmp->IsOpen()) {
        showWarning();
        return std::nullopt;
    }
    return rewrite;
}

void AbandonRewrite(DataFileRewrite& rewrite)
{
    rewrite.tmp->Discard();
    showWarning();
}

Committed CommitTemporaryFile(DataFileRewrite& rewrite)
{
    if (!rewrite.tmp->Finish()) {
        AbandonRewrite(rewrite);
        return Committed::Failed;
    }
    if (platform::IsHeldOpen(rewrite.dataPath))
        return Committed::Refused;
    switch (platform::ReplaceFile(rewrite.tmpPath, rewrite.target.path)) {
    case platform::Replacement::Replaced:
        return Committed::Replaced;
    case platform::Replacement::HeldOpen:
        return Committed::Refused;
    case platform::Replacement::Failed:
        break;
    }
    AbandonRewrite(rewrite);
    return Committed::Failed;
}

} // namespace store
