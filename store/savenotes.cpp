// The save of the header and the quick note, which keeps the entry area as it is.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "store/storeaccess.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatMemo.h"

#include <cstdio>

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
    for (const QString& line : memo->Lines()) {
        stream.Write(store::toBytes(line));
        stream.Write("\n");
    }
}

namespace
{

/// Copies the entry area of the old data file as a text-mode read and write would. A file
/// that the program wrote itself comes back byte for byte, so its bytes are copied as they
/// stand, without the round trip through memory form.
void copyEntryArea(platform::TextFileWriter& tmp, std::string_view old)
{
    if (platform::IsCanonicalDiskText(old)) {
        std::size_t start = 0;
        while (start < old.size()) {
            const std::size_t lf = old.find('\n', start);
            const std::size_t end = lf == std::string_view::npos ? old.size() : lf;
            const std::size_t contentEnd = end > start && old[end - 1] == '\r' ? end - 1 : end;
            if (old.substr(start, contentEnd - start) == store::kSeparatorLine) {
                if (lf != std::string_view::npos)
                    tmp.WriteRaw(old.substr(lf + 1));
                return;
            }
            if (lf == std::string_view::npos)
                return;
            start = lf + 1;
        }
        return;
    }
    std::string text(old);
    std::erase(text, '\r');
    if (const auto area = store::EntryArea(text))
        tmp.Write(*area);
}

} // namespace

void SaveHeaderAndQuickNote()
{
    using namespace store;
    const std::string tmpPath = DataFilePath(kTempFileName);
    const std::string dataPath = DataFilePath(kDataFileName);
    platform::TextFileWriter tmp(tmpPath);
    if (!tmp.IsOpen()) {
        showWarning();
        return;
    }
    const bool maxi = Form1->DFSToolBar1->Maximized();
    if (maxi) {
        MaxiTop = Form1->Top();
        MaxiLeft = Form1->Left();
    } else {
        MiniTop = Form1->Top();
        MiniLeft = Form1->Left();
    }
    const Header header{!maxi, MiniTop, MiniLeft, MaxiTop, MaxiLeft};
    tmp.Write(HeaderText(header));
    TrimTrailingEmptyLines(Form1->FlatMemo2);
    WriteMemoLines(tmp, Form1->FlatMemo2);
    tmp.Write(kSeparatorLine);
    tmp.Write("\n");

    if (platform::FileExists(dataPath)) {
        const platform::MappedFile old(dataPath);
        if (!old.IsOpen()) {
            // A data file that cannot be read is never replaced by one without its entries.
            showWarning();
            return;
        }
        copyEntryArea(tmp, old.Bytes());
    }
    if (!tmp.Finish()) {
        std::remove(tmpPath.c_str());
        showWarning();
        return;
    }
    platform::ReplaceFile(tmpPath, dataPath);
}
