// Taking in another program's change to the data file: the quick note, the list, the pane,
// and the copies that keep whatever both sides wrote.
#include "store/outsidechange.h"

#include "main/u_Scriva.h"
#include "platform/filereplace.h"
#include "platform/folders.h"
#include "platform/textfilewriter.h"
#include "platform/textread.h"
#include "store/entrylines.h"
#include "store/knownfile.h"
#include "store/runstate.h"
#include "store/sectionindex.h"
#include "store/storeaccess.h"
#include "store/versions.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

namespace store
{

std::string NewConflictCopyName(const std::string& folder, const std::string& fileName)
{
    const std::filesystem::path file(fileName);
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")).toStdString();
    const std::string stem = file.stem().string() + ".conflict-" + stamp;
    const std::string extension = file.extension().string();
    std::string name = stem + extension;
    for (int number = 2; platform::PathIsTaken(folder + name); ++number)
        name = stem + "-" + std::to_string(number) + extension;
    return name;
}

bool IsSyncConflictCopy(const std::string& fileName, const std::string& dataFileName)
{
    const std::string stem = std::filesystem::path(dataFileName).stem().string();
    if (fileName == dataFileName || fileName.rfind(stem, 0) != 0)
        return false;
    // This program's own copies are told when they are made.
    if (IsOwnConflictCopy(fileName, dataFileName))
        return false;
    // Syncthing's ".sync-conflict-", the "(conflicted copy ...)" and "(Conflict ...)" names.
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("conflict") != std::string::npos;
}

bool IsOwnConflictCopy(const std::string& fileName, const std::string& dataFileName)
{
    return fileName.rfind(std::filesystem::path(dataFileName).stem().string() + ".conflict-", 0) == 0;
}

std::optional<std::string> LinkedDataFileElsewhere(const std::string& dataPath)
{
    const platform::ReplaceTarget target = platform::FindReplaceTarget(dataPath);
    if (target.kind != platform::ReplaceTarget::Kind::Regular || target.path == dataPath)
        return std::nullopt;
    std::error_code error;
    if (std::filesystem::equivalent(platform::ParentFolder(target.path), platform::ParentFolder(dataPath),
                                    error) ||
        error)
        return std::nullopt;
    return target.path;
}

} // namespace store

namespace
{

using namespace store;

/// The quick note without the empty lines at its end, which no save keeps.
std::vector<std::string> withoutEmptyTail(std::vector<std::string> lines)
{
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::string dataFolder()
{
    return GetDataFolder(std::string(kDataFolderName));
}

/// The file as it was last seen, with its text read back for the take-in. When its bytes can be
/// read nowhere any more (a large file rewritten in place), `text` is the file as it is now and
/// `known` is false: nothing then tells what changed, so both sides count as changed.
struct SeenState {
    SeenFile file;
    std::string text;
    bool known = true;
};

/// The state before another program's change, kept as one of the restorable versions. The file
/// on disk is already the other side's, so the version is made from the file last seen.
void keepVersionBeforeTakingIn(const SeenState& before)
{
    if (!before.known)
        return;
    KeepVersion(before.file.path,
                [&](platform::TextFileWriter& out) { return WriteLastSeenFile(before.file, out); });
}

/// A large file's state just taken in is kept as a version at once, on the save worker: its
/// bytes are not in memory, and a rewrite in place would take them from the open file too.
void keepLargeStateInBackground(const std::string& dataPath)
{
    const std::optional<SeenFile> now = LastSeen(dataPath);
    if (!now || HeldInMemory(*now))
        return;
    QueueBackgroundSave([now = *now] {
        KeepVersion(now.path, [&](platform::TextFileWriter& out) { return WriteLastSeenFile(now, out); });
    });
}

/// A copy of the data file as it stands, byte for byte, in `folder`, named after `fileName`;
/// its name, or empty when it could not be made.
std::string copyDataFileInto(const std::string& dataPath, const std::string& folder,
                             const std::string& fileName)
{
    const std::string name = NewConflictCopyName(folder, fileName);
    if (!platform::CopyFileOverwrite(dataPath, folder + name, folder + std::string(kTempFileName)).Replaced())
        return {};
    return name;
}

/// A copy of the data file as it stands: how the user is to find it, or empty when it could not
/// be made. A data file linked into a synced folder gets its copy beside the file it links to,
/// so that the sync tool carries it to the other machines, and their programs tell their users,
/// whose quick note it mostly is.
std::string keepOtherSidesFile(const std::string& dataPath)
{
    if (const std::optional<std::string> linked = LinkedDataFileElsewhere(dataPath)) {
        const std::string folder = platform::ParentFolder(*linked) + '/';
        const std::string name =
            copyDataFileInto(dataPath, folder, std::filesystem::path(*linked).filename());
        if (!name.empty()) {
            // Told here, and not once more when the watch sees it appear.
            Run().toldConflictCopies.insert(folder + name);
            return folder + name;
        }
    }
    return copyDataFileInto(dataPath, dataFolder(), std::string(kDataFileName));
}

/// A copy of the data file as this program last saw it; its name, or empty when it could not be made.
std::string keepLastSeenFile(const SeenState& seen)
{
    const std::string folder = dataFolder();
    const std::string name = NewConflictCopyName(folder, std::string(kDataFileName));
    const platform::WriteOutcome outcome = platform::WriteReplacement(
        folder + name, folder + std::string(kTempFileName), 0600, [&](platform::TextFileWriter& out) {
            if (!WriteLastSeenFile(seen.file, out))
                return platform::WriteOutcome{platform::WriteStep::Source, EIO};
            return platform::WriteOutcome();
        });
    return outcome.Replaced() ? name : std::string();
}

QString quoted(const std::string& name)
{
    return QStringLiteral("\"%1\"").arg(fromBytes(name));
}

/// Shows the other side's quick note, keeping the caret and the scroll where they can stay. The
/// memo does not count as edited: nothing is written because of the change alone.
void showQuickNote(const std::vector<std::string>& lines)
{
    TFlatMemo* memo = Form1->FlatMemo2;
    const int tag = memo->Tag;
    const int caret = memo->textCursor().position();
    const int scroll = memo->verticalScrollBar()->value();
    ShowByteLines(memo, lines);
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(std::min(caret, memo->document()->characterCount() - 1));
    memo->setTextCursor(cursor);
    memo->verticalScrollBar()->setValue(scroll);
    memo->Tag = tag;
}

/// Shows the opened entry `name` again from the file as it stands, unless the pane already
/// shows its lines: another program may have changed its text alone. Read as an open reads it,
/// and the pane's caret and scroll stay where nothing changed.
void showOpenedEntryAgain(const QString& name)
{
    const auto lines = ReadEntryLines(DataFilePath(kDataFileName), {NameBytes(name)});
    if (!lines) {
        showWarning();
        return;
    }
    // A name without a section shows nothing rather than another entry's lines.
    std::vector<std::string> fresh = *lines ? std::move(**lines) : std::vector<std::string>();
    if (fresh != MemoBytes(Form1->FlatMemo1))
        ShowByteLines(Form1->FlatMemo1, std::move(fresh));
}

/// A million names freed one by one take a while: the save worker does it, after the saves
/// queued before.
void freeBesideTheWindow(QStringList items)
{
    if (items.isEmpty())
        return;
    QueueBackgroundSave([items = std::move(items)]() mutable { items = QStringList(); });
}

/// The main list after a take-in: `listed` in place of its items, or, without it (the names
/// are those last seen), the list as it stands, its selection and scroll untouched. The
/// selection and the opened entry stay where the name is still listed.
void showEntryList(std::optional<PreparedNames> listed)
{
    TFlatListBox* list = Form1->FlatListBox1;
    const QString selectedName = list->Item(list->ItemIndex());
    if (listed) {
        EntryCount = static_cast<std::int32_t>(listed->count);
        freeBesideTheWindow(ShowPreparedNames(std::move(*listed)));
    }
    if (selectedName.isNull())
        return;
    const int index = list->IndexOf(selectedName);
    if (index < 0) {
        Form1->FlatMemo1->Clear();
        return;
    }
    list->SetItemIndex(index);
    showOpenedEntryAgain(selectedName);
}

/// The file that replaces a data file that vanished: the window's header and quick note, and the
/// entries as they were last seen.
QString restoreVanishedFile(const std::string& dataPath, const SeenState& seen, std::size_t count)
{
    const std::optional<std::size_t> area = EntryAreaStart(seen.text);
    const std::string entries = area ? seen.text.substr(*area) : std::string();
    const std::string fresh =
        HeaderAndQuickNoteText(CurrentHeader(), WithoutTrailingEmptyLines(MemoBytes(Form1->FlatMemo2))) +
        entries;
    RememberDataFileGone(dataPath);
    if (!RewriteDataFile(dataPath, fresh, [](const std::string& text) { return text; }).Replaced()) {
        showWarning();
        return {};
    }
    return QStringLiteral("The notes file had disappeared. It has been written again with the quick note "
                          "and the %1 entries that were read last.")
        .arg(count);
}

/// The file on disk with the sections of `lost` added back from the file as it was last seen;
/// a file cut before its entry area gets the window's header and quick note in front of them.
std::string withLostEntries(const std::string& text, const SeenState& seen,
                            const std::vector<std::string>& lost)
{
    std::string restored = text;
    if (!EntryAreaStart(restored)) {
        restored =
            HeaderAndQuickNoteText(CurrentHeader(), WithoutTrailingEmptyLines(MemoBytes(Form1->FlatMemo2)));
    } else if (!restored.empty() && restored.back() != '\n') {
        restored += '\n';
    }
    for (const std::string& name : lost) {
        // The empty line that ends a section is the next one's start.
        if (const auto lines = FindEntryLines(seen.text, name))
            restored += EntrySectionText(name, withoutEmptyTail(*lines));
    }
    return restored;
}

/// Whether the two files name the same entries in the same order: then they list alike.
bool sameNames(const PackedNames& before, const PackedNames& now)
{
    if (before.size() != now.size())
        return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (before[i] != now[i])
            return false;
    }
    return true;
}

/// The entry names of `before` that `now` does not have, each once, in file order.
std::vector<std::string> lostNames(const PackedNames& before, const PackedNames& now)
{
    std::set<std::string_view> present;
    for (std::size_t i = 0; i < now.size(); ++i)
        present.insert(now[i]);
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (present.insert(before[i]).second)
            lost.emplace_back(before[i]);
    }
    return lost;
}

/// What the save worker finds of another program's change, for the window to take in: every
/// read and parse of the whole file is made here, nothing of the window's state is asked.
struct OutsideRead {
    /// SameBytes: another program wrote the file again with the very bytes last seen.
    enum class Found { Nothing, SameBytes, Vanished, Unreadable, Changed };
    Found found = Found::Nothing;
    std::string dataPath;
    /// The file last seen when the read began; `seen.text` only where the window still needs it.
    SeenState seen;
    /// The other program's file in memory form, only where the window still needs it, and
    /// what its read saw.
    std::string text;
    SeenTrace trace;
    platform::FileIdentity readAs;
    /// The quick notes without their empty tails: as last seen, and as the other program wrote it.
    std::vector<std::string> base;
    std::vector<std::string> theirs;
    /// What the other program's file holds, and the names it lost.
    LoadedNotes now;
    std::vector<std::string> lost;
    /// The list that the other program's names make, sorted here beside the read, with
    /// `now.entryNames` moved into it; none where the list stays (the names are those last
    /// seen) or where the window lists the names after writing entries back.
    std::optional<PreparedNames> listed;
    std::size_t lastSeenCount = 0;
    /// The file still has its entry area, so its quick note counts.
    bool headKept = false;
    /// The file is the start of the one last seen: cut short, nobody's version of the notes.
    bool truncated = false;
};

/// Reads another program's change to the data file at `dataPath`, if there is one, and keeps
/// the state before it as a version. Any thread: the take-in runs it on the save worker, in
/// order with this program's saves. A file that another program wrote again with the very
/// bytes last seen is no change: its read indexes it and the file last seen follows it.
OutsideRead readOutsideChange(const std::string& dataPath, const QCollator& collator)
{
    OutsideRead read;
    read.dataPath = dataPath;
    const std::optional<SeenFile> lastSeen = LastSeen(dataPath);
    if (IsDataFileUnreadable(dataPath) || !lastSeen || !IdentityChangedSinceLastSeen(dataPath))
        return read;
    // The one read that tells whether the bytes changed also indexes them: the opens made while
    // the rest of the take-in runs, and after it, find their sections at once.
    SectionIndex::Scan scan;
    platform::FileIdentity scannedAs;
    const bool changed = ChangedSinceLastSeen(
        dataPath, [&scan](std::string_view raw) { scan.Feed(raw); }, &scannedAs);
    if (scannedAs.size >= 0) {
        scan.Finish();
        DataFileSectionIndex().Adopt(dataPath, scannedAs, std::move(scan));
    }
    if (!changed) {
        read.found = OutsideRead::Found::SameBytes;
        return read;
    }
    read.seen = SeenState{*lastSeen, {}, true};
    if (std::optional<std::string> text = LastSeenText(*lastSeen)) {
        read.seen.text = std::move(*text);
    } else {
        read.seen.known = false;
        std::fputs("Scriva: the notes file was rewritten in place by another program, and the state "
                   "before it is nowhere to be read any more; both versions are kept.\n",
                   stderr);
    }
    if (!platform::PathIsTaken(dataPath)) {
        keepVersionBeforeTakingIn(read.seen);
        read.lastSeenCount = ParseDataFile(read.seen.text).entryNames.size();
        read.found = OutsideRead::Found::Vanished;
        return read;
    }
    std::optional<std::string> text = ReadDataFileText(dataPath, read.trace, read.readAs);
    if (!text) {
        read.found = OutsideRead::Found::Unreadable;
        return read;
    }
    if (!read.seen.known)
        read.seen.text = *text;
    LoadedNotes before = ParseDataFile(read.seen.text);
    read.now = ParseDataFile(*text);
    read.base = withoutEmptyTail(std::move(before.quickNoteLines));
    read.theirs = withoutEmptyTail(read.now.quickNoteLines);
    read.lost = lostNames(before.entryNames, read.now.entryNames);
    // Unknown, the state before may not be what the list shows.
    const bool namesUnchanged = read.seen.known && sameNames(before.entryNames, read.now.entryNames);
    before = LoadedNotes();
    read.headKept = EntryAreaStart(*text).has_value();
    read.truncated =
        text->size() < read.seen.text.size() && read.seen.text.compare(0, text->size(), *text) == 0;
    keepVersionBeforeTakingIn(read.seen);
    // Both texts are let go here unless the window writes from them: their entry sections go
    // back into the file, or the file goes back as it was.
    if (!read.lost.empty())
        read.text = std::move(*text);
    else if (!read.truncated)
        std::string().swap(read.seen.text);
    text.reset();
    // The whole list is made here, not on the window's thread: at a million names their
    // conversion and sort take a second.
    if (read.lost.empty() && !read.truncated && !namesUnchanged)
        read.listed = PrepareEntryNames(std::move(read.now.entryNames), collator);
    else if (read.lost.empty())
        // Nothing new to list: a million names are let go here rather than beside the paint.
        read.now.entryNames = PackedNames();
    read.found = OutsideRead::Found::Changed;
    return read;
}

/// Takes in the file that another program wrote over the one last seen here, as `read` found
/// it: what the window shows, and the writes that keep what either side wrote.
QStringList takeInChangedFile(OutsideRead& read)
{
    QStringList told;
    const std::string& dataPath = read.dataPath;
    const SeenState& seen = read.seen;
    const std::vector<std::string> ours = withoutEmptyTail(MemoBytes(Form1->FlatMemo2));
    const bool editedHere = !seen.known || ours != read.base;
    const bool changedThere = read.headKept && (!seen.known || read.theirs != read.base);
    RememberReadFile(dataPath, std::move(read.trace), read.readAs);

    // What is left of the file is its start: a truncation, never anybody's version of the notes.
    if (read.truncated) {
        WaitForBackgroundSaves();
        if (!RewriteDataFile(dataPath, std::nullopt, [&](const std::string&) {
                 return seen.text;
             }).Replaced()) {
            showWarning();
            return told;
        }
        if (editedHere)
            Form1->FlatMemo2->Tag = 1;
        told.append(
            QStringLiteral("Another program had cut the notes file short. It has been written again as "
                           "it was read last."));
        return told;
    }

    const bool bothChanged = editedHere && changedThere && ours != read.theirs;
    // The writes below go beside the save worker's: none may run at the same time.
    if (bothChanged || !read.lost.empty())
        WaitForBackgroundSaves();
    const std::string otherSidesCopy = bothChanged ? keepOtherSidesFile(dataPath) : std::string();

    LoadedNotes& now = read.now;
    std::optional<PreparedNames>& listed = read.listed;
    if (!read.lost.empty()) {
        // Entries that this program did not erase are not taken as erased on a guess: they go
        // back into the data file, and the file as it was last seen is kept whole beside it.
        const std::string copy = keepLastSeenFile(seen);
        if (!RewriteDataFile(dataPath, std::nullopt, [&](const std::string& current) {
                 return withLostEntries(current, seen, read.lost);
             }).Replaced()) {
            showWarning();
        } else {
            now = ParseDataFile(withLostEntries(read.text, seen, read.lost));
        }
        told.append(
            QStringLiteral("%1 entries had gone from the notes file without being erased here. They "
                           "are back in the notes file, and the file as it was read last is kept as %2.")
                .arg(read.lost.size())
                .arg(quoted(copy)));
        // Rare, and the window writes here anyway: the list is made here too.
        listed = PrepareEntryNames(std::move(now.entryNames), Form1->FlatListBox1->SortingCollator());
    }

    if (bothChanged) {
        told.append(QStringLiteral("Another program changed the notes file while the quick note was being "
                                   "edited here. The notes file keeps the quick note from here; the other "
                                   "version is kept as %1.")
                        .arg(quoted(otherSidesCopy)));
        showEntryList(std::move(listed));
        SaveHeaderAndQuickNote();
        return told;
    }
    if (!editedHere && changedThere)
        showQuickNote(now.quickNoteLines);
    else if (editedHere)
        Form1->FlatMemo2->Tag = 1; // the autosave writes it over the file that was taken in
    showEntryList(std::move(listed));
    return told;
}

/// Takes in what `read` found, on the window's thread, and tells the user once of what needs
/// telling.
void takeIn(OutsideRead&& read)
{
    QStringList told;
    switch (read.found) {
    case OutsideRead::Found::Nothing:
        return;
    case OutsideRead::Found::SameBytes:
        // The index did not take the read that found them (another write ran into it): the
        // next open should not have to stream the file.
        if (!DataFileSectionIndex().AnswersFor(read.dataPath))
            DataFileSectionIndex().RebuildInBackground(read.dataPath);
        return;
    case OutsideRead::Found::Vanished:
        WaitForBackgroundSaves();
        told.append(restoreVanishedFile(read.dataPath, read.seen, read.lastSeenCount));
        break;
    case OutsideRead::Found::Unreadable:
        showWarning();
        break;
    case OutsideRead::Found::Changed:
        told = takeInChangedFile(read);
        break;
    }
    keepLargeStateInBackground(read.dataPath);
    // Only when the take-in's own read could not index the file as it stands now (it could not
    // be read, changed during the read, or was written again since): the next open should not
    // have to stream it.
    SectionIndex& index = DataFileSectionIndex();
    if (!index.AnswersFor(read.dataPath))
        index.RebuildInBackground(read.dataPath);
    for (const QString& message : std::as_const(told)) {
        if (!message.isEmpty())
            platform::ShowPlainMessage(message);
    }
}

/// Whether this program's picture of the file is still the one `read` began from: no write of
/// its own, and no other take-in, came between.
bool seenUnchangedSince(const OutsideRead& read)
{
    const std::optional<SeenFile> seen = LastSeen(read.dataPath);
    return seen && seen->bytes == read.seen.file.bytes && seen->identity == read.seen.file.identity &&
           seen->linkTarget == read.seen.file.linkTarget;
}

/// Whether the file stands as `read` found it.
bool fileUnchangedSince(const OutsideRead& read)
{
    if (read.found == OutsideRead::Found::Vanished)
        return !platform::PathIsTaken(read.dataPath);
    const std::optional<platform::FileIdentity> now = platform::IdentityOfPath(read.dataPath);
    return read.readAs.size >= 0 && now && *now == read.readAs;
}

/// Whether `read` writes or shows anything from the file, and so must still be true of it.
bool takesFromTheFile(const OutsideRead& read)
{
    return read.found == OutsideRead::Found::Vanished || read.found == OutsideRead::Found::Changed;
}

/// A take-in is being made on the window's thread (a message box it shows runs the event loop).
bool g_takingIn = false;
/// The take-in started beside the window: queued on the save worker, or read there and not yet
/// taken in by the window.
std::shared_ptr<OutsideRead> g_pending;
/// Another start was asked while one was pending or being taken in.
bool g_startAgain = false;
/// How often in a row the file changed between the worker's read and the window's take-in.
int g_overtaken = 0;
/// After so many, what was read is taken in all the same, as a take-in on the window's thread
/// takes a read that another write ran into: the file last seen then has no identity, and the
/// next comparison reads the file again.
constexpr int kOvertakenAtMost = 3;

struct TakingIn {
    TakingIn() { g_takingIn = true; }
    ~TakingIn()
    {
        g_takingIn = false;
        if (std::exchange(g_startAgain, false)) {
            // Not from here: a writer that called the take-in writes next, and the worker must
            // not read beside it.
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application, [] { StartTakingInOutsideChange(); }, Qt::QueuedConnection);
        }
    }
    TakingIn(const TakingIn&) = delete;
    TakingIn& operator=(const TakingIn&) = delete;
};

/// The window's half of a take-in started beside it, once the worker has read.
void takeInWhatTheWorkerRead(const std::shared_ptr<OutsideRead>& read)
{
    // Taken already by a writer, which waits for the worker and takes it in before it writes;
    // or that writer is taking it in right now.
    if (g_pending != read || g_takingIn)
        return;
    g_pending.reset();
    // The window that loaded the file is gone.
    if (!Form1 || !LastSeen(read->dataPath))
        return;
    if (takesFromTheFile(*read) &&
        (!seenUnchangedSince(*read) || (!fileUnchangedSince(*read) && ++g_overtaken <= kOvertakenAtMost))) {
        StartTakingInOutsideChange();
        return;
    }
    g_overtaken = 0;
    const TakingIn taking;
    takeIn(std::move(*read));
}

} // namespace

void StartTakingInOutsideChange()
{
    if (!Form1)
        return;
    if (g_takingIn || g_pending) {
        g_startAgain = true;
        return;
    }
    const std::string dataPath = DataFilePath(kDataFileName);
    if (IsDataFileUnreadable(dataPath) || !IdentityChangedSinceLastSeen(dataPath))
        return;
    auto read = std::make_shared<OutsideRead>();
    g_pending = read;
    QueueBackgroundSave([read, dataPath, collator = Form1->FlatListBox1->SortingCollator()] {
        try {
            *read = readOutsideChange(dataPath, collator);
        } catch (...) {
            // Too little memory for the other program's file: the user hears that it could not
            // be read, as from a take-in on the window's thread.
            *read = OutsideRead();
            read->dataPath = dataPath;
            read->found = OutsideRead::Found::Unreadable;
        }
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [read] { takeInWhatTheWorkerRead(read); }, Qt::QueuedConnection);
    });
}

bool OutsideChangeBeingTakenIn()
{
    return g_takingIn || g_pending;
}

void TakeInOutsideChange()
{
    // A message box shown below runs the event loop, and with it the watch and the autosave.
    if (g_takingIn || !Form1)
        return;
    const TakingIn taking;
    WaitForBackgroundSaves();
    const std::string dataPath = DataFilePath(kDataFileName);
    const std::shared_ptr<OutsideRead> pending = std::exchange(g_pending, nullptr);
    if (pending && pending->dataPath == dataPath &&
        (!takesFromTheFile(*pending) || (seenUnchangedSince(*pending) && fileUnchangedSince(*pending))))
        takeIn(std::move(*pending));
    else
        takeIn(readOutsideChange(dataPath, Form1->FlatListBox1->SortingCollator()));
}
