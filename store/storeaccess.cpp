// The pieces that the store's operations share: text conversion, the header as the window
// stands, and the last step of every rewrite.
#include "store/storeaccess.h"

#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "widgets/TDFSToolBar.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdio>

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

Committed CommitTemporaryFile(platform::TextFileWriter& tmp, const std::string& tmpPath,
                              const std::string& dataPath)
{
    if (!tmp.Finish()) {
        // A short temporary file is of no use to anybody and may fill what is left of the disk.
        std::remove(tmpPath.c_str());
        showWarning();
        return Committed::WriteFailed;
    }
    return platform::ReplaceFile(tmpPath, dataPath) ? Committed::Replaced : Committed::Refused;
}

} // namespace store
