// The watch on the data file's folder: another program's change, made while this one sits
// idle, is taken in a moment later. inotify wakes the program only when something changes.
#include "platform/filereplace.h"
#include "platform/messagebox.h"
#include "store/datafilewrites.h"
#include "store/knownfile.h"
#include "store/linetext.h"
#include "store/notestore.h"
#include "store/outsidechange.h"
#include "store/runstate.h"

#include <QFileSystemWatcher>
#include <QStringList>
#include <QTimer>
#include <filesystem>

namespace
{

using namespace store;

// Sync tools and editors write a file in several steps (temporary file, rename, times); the
// change is taken in once they are done.
constexpr int kSettleMilliseconds = 300;

/// The data file, and the file its link leads to, with their folders: a change by rename shows
/// on the folder, one in place only on the file.
QStringList watchedPaths(const std::string& dataPath)
{
    QStringList paths;
    const auto add = [&paths](const std::filesystem::path& file) {
        paths << QString::fromStdString(file.string()) << QString::fromStdString(file.parent_path().string());
    };
    add(dataPath);
    const platform::ReplaceTarget target = platform::FindReplaceTarget(dataPath);
    if (target.kind == platform::ReplaceTarget::Kind::Regular && target.path != dataPath)
        add(target.path);
    paths.removeDuplicates();
    return paths;
}

void rewatch(QFileSystemWatcher* watcher, const std::string& dataPath)
{
    const QStringList old = watcher->files() + watcher->directories();
    if (!old.isEmpty())
        watcher->removePaths(old);
    QStringList present;
    for (const QString& path : watchedPaths(dataPath)) {
        if (platform::PathIsTaken(path.toStdString()))
            present << path;
    }
    if (!present.isEmpty())
        watcher->addPaths(present);
}

} // namespace

void WatchDataFile(QObject* owner)
{
    const std::string dataPath = DataFilePath(kDataFileName);
    if (IsDataFileUnreadable(dataPath) || !LastSeen(dataPath))
        return;

    auto* watcher = new QFileSystemWatcher(owner);
    auto* settle = new QTimer(owner);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMilliseconds);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    QObject::connect(settle, &QTimer::timeout, watcher, [watcher, dataPath] {
        // Read beside the window, which stays free for the clicks meanwhile.
        StartTakingInOutsideChange();
        rewatch(watcher, dataPath);
        TellSyncConflictCopies();
    });
    rewatch(watcher, dataPath);
    // Copies left from before the start are told once the window is up.
    QTimer::singleShot(0, watcher, [] { TellSyncConflictCopies(); });
}

void TellSyncConflictCopies()
{
    const std::string dataPath = DataFilePath(kDataFileName);
    // This program's own copies are looked for only beside a linked file: there they come from
    // the program on another machine, in the data folder they were told when they were made.
    std::vector<std::pair<std::filesystem::path, bool>> dataFiles{{dataPath, false}};
    const platform::ReplaceTarget target = platform::FindReplaceTarget(dataPath);
    if (target.kind == platform::ReplaceTarget::Kind::Regular && target.path != dataPath)
        dataFiles.emplace_back(target.path, LinkedDataFileElsewhere(dataPath).has_value());

    std::vector<std::pair<std::string, bool>> found;
    for (const auto& [dataFile, synced] : dataFiles) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFile.parent_path(), error)) {
            std::error_code ignored;
            const std::string name = entry.path().filename().string();
            const bool ours = synced && IsOwnConflictCopy(name, dataFile.filename().string());
            if (!entry.is_regular_file(ignored) ||
                (!ours && !IsSyncConflictCopy(name, dataFile.filename().string())))
                continue;
            if (Run().toldConflictCopies.insert(entry.path().string()).second)
                found.emplace_back(entry.path().string(), ours);
        }
    }
    for (const auto& [copy, ours] : found) {
        const QString text =
            ours ? QStringLiteral("The notes were changed in two places at the same moment. One of the two "
                                  "versions is kept beside the notes as \"%1\". Nothing of it shows here; "
                                  "compare it with the notes and take over what you need.")
                 : QStringLiteral(
                       "A sync program has left another version of the notes beside them: \"%1\". "
                       "Nothing of it shows here; compare it with the notes and take over what you need.");
        platform::ShowPlainMessage(text.arg(fromBytes(copy)));
    }
}
