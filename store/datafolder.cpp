// Where the data file, the temporary file and the backup live; the first-start folder and
// the start-up backup.
#include "platform/appdata.h"
#include "platform/filereplace.h"
#include "platform/folders.h"
#include "platform/textfilewriter.h"
#include "store/datafile.h"
#include "store/notestore.h"

#include <QtGlobal>
#include <filesystem>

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
    platform::WriteReplacement(DataFilePath(store::kDataFileName), DataFilePath(store::kTempFileName), 0600,
                               [](platform::TextFileWriter& out) {
                                   out.Write(store::kEmptyDataFile);
                                   return platform::WriteOutcome();
                               });
}

namespace
{

// The backup is made under its own temporary name: "Scriva.tmp" left in the folder means
// that a save could not replace the data file (the load in mini mode leaves it so).
constexpr std::string_view kBackupTempFileName = "Scriva.bak.tmp";

} // namespace

void MakeStartupBackup()
{
    WaitForBackgroundSaves();
    const std::string dataPath = DataFilePath(store::kDataFileName);
    // No data file, no copy, and the older backup stays. A copy that fails leaves the older
    // backup whole and is no reason to keep the user from the notes, so the start goes on;
    // the failure is only logged.
    if (!platform::PathIsTaken(dataPath))
        return;
    if (!platform::CopyFileOverwrite(dataPath, DataFilePath(store::kBackupFileName),
                                     DataFilePath(kBackupTempFileName))
             .Replaced())
        qWarning("Scriva: the start-up backup Scriva.bak could not be written; the previous one is kept.");
}
