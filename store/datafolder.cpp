// Where the data file, the temporary file and the backup live; the first-start folder and
// the start-up backup.
#include "main/u_Scriva.h"
#include "platform/appdata.h"
#include "platform/filereplace.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/textcopy.h"
#include "platform/textfilewriter.h"
#include "store/datafile.h"
#include "store/entrycount.h"
#include "store/notestore.h"
#include "store/runstate.h"
#include "store/storeaccess.h"
#include "store/versions.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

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

namespace
{

std::mutex g_backupNoticeMutex;
bool g_backupFailed = false;
bool g_backupFailureTold = false;

/// The background backup's copy, while it runs, and how to end it early.
std::atomic<bool> g_backupRunning{false};
std::stop_source g_backupStop;

constexpr char kBackupFailedText[] =
    "The start-up backup Scriva.bak could not be written; the previous one is kept.";

/// Keeps the backup as a version when it holds more entries than the data file that is about
/// to replace it: a data file that was deleted or cut short and then written again by a run
/// must not take the only copy of the lost entries with it at the next start.
void keepFullerBackup(const std::string& dataPath, std::stop_token stop)
{
    const int backup =
        ::open(DataFilePath(store::kBackupFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (backup < 0)
        return;
    // A backup that cannot be read is replaced all the same: a readable copy beats none.
    if (const std::optional<std::size_t> kept = store::CountEntrySections(backup, stop); kept && *kept > 0) {
        const int data = ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        const std::optional<std::size_t> current = store::CountEntrySections(data, stop);
        if (data >= 0)
            ::close(data);
        struct stat info {
        };
        // Ended early, the backup is not replaced either: nothing to keep.
        if ((!current || *kept > *current) && !stop.stop_requested() && ::fstat(backup, &info) == 0)
            store::KeepVersion(dataPath, [&](platform::TextFileWriter& out) {
                int readError = 0;
                return platform::CopyDescriptorInto(backup, info.st_size, out, readError);
            });
    }
    ::close(backup);
}

/// Copies the data file over the backup; false when there was a file and it could not be
/// copied. A copy that `stop` ended leaves the older backup and is no failure.
bool copyDataFileToBackup(std::stop_token stop = {})
{
    const std::string dataPath = DataFilePath(store::kDataFileName);
    // No data file, no copy, and the older backup stays.
    if (!platform::PathIsTaken(dataPath))
        return true;
    keepFullerBackup(dataPath, stop);
    if (platform::CopyFileOverwrite(dataPath, DataFilePath(store::kBackupFileName),
                                    DataFilePath(kBackupTempFileName), stop)
            .Replaced() ||
        stop.stop_requested())
        return true;
    qWarning("Scriva: the start-up backup Scriva.bak could not be written; the previous one is kept.");
    return false;
}

void noteBackupFailure()
{
    const std::lock_guard lock(g_backupNoticeMutex);
    g_backupFailed = true;
}

} // namespace

void MakeStartupBackup()
{
    WaitForBackgroundSaves();
    if (!copyDataFileToBackup())
        noteBackupFailure();
}

void MakeStartupBackupInBackground()
{
    // A copy that fails leaves the older backup whole and is no reason to keep the user from
    // the notes: the window comes up while the copy is made, and is told afterwards.
    {
        const std::lock_guard lock(g_backupNoticeMutex);
        g_backupFailed = g_backupFailureTold = false;
    }
    g_backupStop = std::stop_source();
    store::QueueBackgroundSave([stop = g_backupStop.get_token()] {
        g_backupRunning = true;
        const bool copied = copyDataFileToBackup(stop);
        g_backupRunning = false;
        if (copied)
            return;
        noteBackupFailure();
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [] { TellFailedStartupBackup(); }, Qt::QueuedConnection);
    });
}

void AbandonStartupBackup()
{
    // A save queued behind the copy must still find the backup made before it writes.
    if (g_backupRunning && store::Run().saveWorker.NothingQueued())
        g_backupStop.request_stop();
}

void TellFailedStartupBackup()
{
    // Only once the window is on the screen and has its notes: a box before it would stand
    // alone, with nothing to say what it belongs to.
    if (!Form1 || !Form1->LoadRan())
        return;
    {
        const std::lock_guard lock(g_backupNoticeMutex);
        if (!g_backupFailed || g_backupFailureTold)
            return;
        g_backupFailureTold = true;
    }
    platform::ShowPlainMessage(QString::fromLatin1(kBackupFailedText));
}
