// Where the data file, the temporary file and the backup live; the first-start folder and
// the start-up backup.
#include "platform/appdata.h"
#include "platform/textfile.h"
#include "store/storeaccess.h"

#include <QStringDecoder>
#include <algorithm>
#include <filesystem>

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

} // namespace store

std::string GetDataFolder(const std::string& folderName)
{
    return platform::LocalAppDataFolder() + "Velbrook" + platform::kPathSeparator + folderName +
           platform::kPathSeparator;
}

std::string DataFilePath(std::string_view fileName)
{
    return GetDataFolder(std::string(store::kDataFolderName)) + std::string(fileName);
}

void EnsureDataFolder()
{
    if (platform::LocalAppDataFolder().empty())
        return;
    const std::string folder = GetDataFolder(std::string(store::kDataFolderName));
    std::error_code ec;
    if (std::filesystem::exists(folder, ec) || !platform::CreatePrivateFolder(folder))
        return;
    const std::string tmpPath = DataFilePath(store::kTempFileName);
    platform::TextFileWriter tmp(tmpPath);
    tmp.Write(store::kEmptyDataFile);
    if (tmp.Finish())
        platform::ReplaceFile(tmpPath, DataFilePath(store::kDataFileName));
}

void MakeStartupBackup()
{
    platform::CopyFileOverwrite(DataFilePath(store::kDataFileName), DataFilePath(store::kBackupFileName));
}
