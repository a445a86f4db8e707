// The pieces that the store's operations share: text conversion, the header as the window
// stands, and the last step of every rewrite.
#include "store/storeaccess.h"

#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "widgets/TDFSToolBar.h"

#include <QStringDecoder>
#include <algorithm>
#include <set>

namespace store
{

std::vector<std::string> toByteLines(const QStringList& lines)
{
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines)
        bytes.push_back(toBytes(line));
    return bytes;
}

QString fromBytes(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder decoder(QStringDecoder::System);
    QString text = decoder.decode(view);
    if (!decoder.hasError())
        return text;
    return QString::fromLatin1(view);
}

std::vector<std::string> nameSpellings(const QString& name)
{
    std::vector<std::string> spellings{toBytes(name)};
    const bool latin1 = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x100; });
    if (latin1) {
        std::string other = name.toLatin1().toStdString();
        if (other != spellings.front())
            spellings.push_back(std::move(other));
    }
    return spellings;
}

QStringList fromByteLines(const std::vector<std::string>& lines)
{
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        text.append(fromBytes(line));
    return text;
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
