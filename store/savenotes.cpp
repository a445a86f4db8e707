// The save of the header and the quick note, which keeps the entry area as it is.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "store/storeaccess.h"
#include "widgets/TFlatMemo.h"

void TrimTrailingEmptyLines(TFlatMemo* memo)
{
    const QStringList lines = memo->Lines();
    qsizetype count = lines.size();
    while (count > 1 && (lines.at(count - 1).isEmpty() || lines.at(count - 1) == QLatin1String("\n")))
        --count;
    if (count != lines.size())
        memo->SetLines(lines.mid(0, count));
}

void WriteMemoLines(platform::TextFileWriter& stream, const TFlatMemo* memo)
{
    for (const std::string& line : store::MemoBytes(memo)) {
        stream.Write(line);
        stream.Write("\n");
    }
}

void SaveHeaderAndQuickNote()
{
    using namespace store;
    // After a load that could not read the data file the program is ending: the user has had
    // the warning, and a second one at the exit save would hold up an end that a signal asked for.
    if (IsDataFileUnreadable(DataFilePath(kDataFileName)))
        return;
    std::optional<DataFileRewrite> rewrite = StartRewrite();
    if (!rewrite)
        return;
    platform::TextFileWriter& tmp = *rewrite->tmp;
    // The current mode's position is remembered from the window at every save.
    const Header header = CurrentHeader();
    MiniTop = header.miniTop;
    MiniLeft = header.miniLeft;
    MaxiTop = header.maxiTop;
    MaxiLeft = header.maxiLeft;
    tmp.Write(HeaderText(header));
    TrimTrailingEmptyLines(Form1->FlatMemo2);
    WriteMemoLines(tmp, Form1->FlatMemo2);
    tmp.Write(kSeparatorLine);
    tmp.Write("\n");

    // The entry area goes over as it stands; a data file that cannot be read is never
    // replaced by one without its entries.
    if (rewrite->target.kind == platform::ReplaceTarget::Kind::Regular &&
        !platform::CopyTextAfterLine(rewrite->target.path, kSeparatorLine, tmp).has_value()) {
        AbandonRewrite(*rewrite);
        return;
    }
    // While the loader holds the data file, the replacement is refused: the stored note stays.
    CommitTemporaryFile(*rewrite);
}
