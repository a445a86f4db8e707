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

namespace
{

using namespace store;

/// What the save writes before the entry area, taken from the window as it stands: the
/// current mode's position is remembered from the window, and the quick note loses its
/// trailing empty lines on screen.
std::string takeHeaderAndQuickNote()
{
    const Header header = CurrentHeader();
    MiniTop = header.miniTop;
    MiniLeft = header.miniLeft;
    MaxiTop = header.maxiTop;
    MaxiLeft = header.maxiLeft;
    TrimTrailingEmptyLines(Form1->FlatMemo2);
    return HeaderAndQuickNoteText(header, MemoBytes(Form1->FlatMemo2));
}

/// The file work of a save, which touches no window: the header and the quick note, the
/// entry area as it stands, the replacement.
void writeSave(DataFileRewrite& rewrite, const std::string& headerAndQuickNote)
{
    rewrite.tmp->Write(headerAndQuickNote);
    // The entry area goes over as it stands; a data file that cannot be read is never
    // replaced by one without its entries.
    if (rewrite.target.kind == platform::ReplaceTarget::Kind::Regular &&
        !platform::CopyTextAfterLine(rewrite.target.path, kSeparatorLine, *rewrite.tmp).has_value()) {
        AbandonRewrite(rewrite);
        return;
    }
    // While the loader holds the data file, the replacement is refused: the stored note stays.
    CommitTemporaryFile(rewrite);
}

} // namespace

void SaveHeaderAndQuickNote()
{
    WaitForBackgroundSaves();
    const std::string dataPath = DataFilePath(kDataFileName);
    // After a load that could not read the data file the program is ending: the user has had
    // the warning, and a second one at the exit save would hold up an end that a signal asked for.
    if (IsDataFileUnreadable(dataPath))
        return;
    std::optional<DataFileRewrite> rewrite = StartRewrite(dataPath);
    if (!rewrite)
        return;
    writeSave(*rewrite, takeHeaderAndQuickNote());
}

void SaveHeaderAndQuickNoteInBackground()
{
    const std::string dataPath = DataFilePath(kDataFileName);
    if (IsDataFileUnreadable(dataPath))
        return;
    QueueBackgroundSave([dataPath, text = takeHeaderAndQuickNote()] {
        std::optional<DataFileRewrite> rewrite = StartRewrite(dataPath);
        if (!rewrite)
            return;
        try {
            writeSave(*rewrite, text);
        } catch (const std::exception&) {
            AbandonRewrite(*rewrite);
        }
    });
}
