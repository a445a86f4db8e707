// Taking in another program's change to the data file: the quick note, the list, the pane,
// and the copies that keep whatever both sides wrote.
#include "store/outsidechange.h"

#include "main/u_Scriva.h"
#include "platform/filereplace.h"
#include "platform/folders.h"
#include "platform/textfilewriter.h"
#include "platform/textread.h"
#include "store/knownfile.h"
#include "store/runstate.h"
#include "store/sectionindex.h"
#include "store/storeaccess.h"
#include "store/versions.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QDateTime>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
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

/// Lists `names` as the load does, keeping the selection and the opened entry where the name
/// is still listed.
void listEntries(PackedNames names)
{
    TFlatListBox* list = Form1->FlatListBox1;
    const int selected = list->ItemIndex();
    const QString selectedName = selected >= 0 && selected < list->Count() ? list->Item(selected) : QString();
    EntryCount = static_cast<std::int32_t>(names.size());
    list->Clear();
    ListEntryNames(std::move(names));
    if (selectedName.isNull())
        return;
    const int index = list->Items().indexOf(selectedName);
    if (index >= 0) {
        list->SetItemIndex(index);
        ReadEntryContents(selectedName, Form1->FlatMemo1, Form1->Label1);
    } else {
        Form1->FlatMemo1->Clear();
    }
}

/// The file that replaces a data file that vanished: the window's header and quick note, and the
/// entries as they were last seen.
QString restoreVanishedFile(const std::string& dataPath, const SeenState& seen)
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
    const std::size_t count = ParseDataFile(seen.text).entryNames.size();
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

/// Takes in the data file `text` that another program wrote over the one last seen here.
QStringList takeInChangedFile(const std::string& dataPath, const SeenState& seen, const std::string& text,
                              SeenTrace&& trace, const platform::FileIdentity& readAs)
{
    QStringList told;
    const LoadedNotes before = ParseDataFile(seen.text);
    LoadedNotes now = ParseDataFile(text);
    const std::vector<std::string> ours = withoutEmptyTail(MemoBytes(Form1->FlatMemo2));
    const std::vector<std::string> base = withoutEmptyTail(before.quickNoteLines);
    const std::vector<std::string> theirs = withoutEmptyTail(now.quickNoteLines);
    // A file cut short before its entry area has no quick note to take, only one that was lost.
    const bool headKept = EntryAreaStart(text).has_value();
    const bool editedHere = !seen.known || ours != base;
    const bool changedThere = headKept && (!seen.known || theirs != base);
    const std::vector<std::string> lost = lostNames(before.entryNames, now.entryNames);

    keepVersionBeforeTakingIn(seen);
    RememberReadFile(dataPath, std::move(trace), readAs);

    // What is left of the file is its start: a truncation, never anybody's version of the notes.
    if (text.size() < seen.text.size() && seen.text.compare(0, text.size(), text) == 0) {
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

    const bool bothChanged = editedHere && changedThere && ours != theirs;
    const std::string otherSidesCopy = bothChanged ? keepOtherSidesFile(dataPath) : std::string();

    if (!lost.empty()) {
        // Entries that this program did not erase are not taken as erased on a guess: they go
        // back into the data file, and the file as it was last seen is kept whole beside it.
        const std::string copy = keepLastSeenFile(seen);
        if (!RewriteDataFile(dataPath, std::nullopt, [&](const std::string& current) {
                 return withLostEntries(current, seen, lost);
             }).Replaced()) {
            showWarning();
        } else {
            now = ParseDataFile(withLostEntries(text, seen, lost));
        }
        told.append(
            QStringLiteral("%1 entries had gone from the notes file without being erased here. They "
                           "are back in the notes file, and the file as it was read last is kept as %2.")
                .arg(lost.size())
                .arg(quoted(copy)));
    }

    if (bothChanged) {
        told.append(QStringLiteral("Another program changed the notes file while the quick note was being "
                                   "edited here. The notes file keeps the quick note from here; the other "
                                   "version is kept as %1.")
                        .arg(quoted(otherSidesCopy)));
        listEntries(std::move(now.entryNames));
        SaveHeaderAndQuickNote();
        return told;
    }
    if (!editedHere && changedThere && headKept)
        showQuickNote(now.quickNoteLines);
    else if (editedHere)
        Form1->FlatMemo2->Tag = 1; // the autosave writes it over the file that was taken in
    listEntries(std::move(now.entryNames));
    return told;
}

/// The other program's file, read once: the same read indexes it, so that the opens after the
/// take-in find their sections at once. The index takes the read only if the file stayed the
/// same from its first byte to its last.
std::optional<std::string> readAndIndex(const std::string& dataPath, SeenTrace& trace,
                                        platform::FileIdentity& readAs, SectionIndex& index)
{
    SectionIndex::Scan scan;
    std::optional<std::string> text =
        ReadDataFileText(dataPath, trace, readAs, [&scan](std::string_view raw) { scan.Feed(raw); });
    if (text) {
        scan.Finish();
        index.Adopt(dataPath, readAs, std::move(scan));
    }
    return text;
}

bool g_takingIn = false;

} // namespace

void TakeInOutsideChange()
{
    // A message box shown below runs the event loop, and with it the watch and the autosave.
    if (g_takingIn || !Form1)
        return;
    g_takingIn = true;
    struct Done {
        ~Done() { g_takingIn = false; }
    } done;

    WaitForBackgroundSaves();
    const std::string dataPath = DataFilePath(kDataFileName);
    if (IsDataFileUnreadable(dataPath) || !ChangedSinceLastSeen(dataPath))
        return;
    const std::optional<SeenFile> lastSeen = LastSeen(dataPath);
    if (!lastSeen)
        return;
    SeenState seen{*lastSeen, {}, true};
    if (std::optional<std::string> text = LastSeenText(*lastSeen)) {
        seen.text = std::move(*text);
    } else {
        seen.known = false;
        std::fputs("Scriva: the notes file was rewritten in place by another program, and the state "
                   "before it is nowhere to be read any more; both versions are kept.\n",
                   stderr);
    }
    SeenTrace trace;
    platform::FileIdentity readAs;
    SectionIndex& index = DataFileSectionIndex();
    QStringList told;
    if (!platform::PathIsTaken(dataPath)) {
        keepVersionBeforeTakingIn(seen);
        told.append(restoreVanishedFile(dataPath, seen));
    } else if (std::optional<std::string> text = readAndIndex(dataPath, trace, readAs, index)) {
        if (!seen.known)
            seen.text = *text;
        told = takeInChangedFile(dataPath, seen, *text, std::move(trace), readAs);
    } else {
        showWarning();
    }
    keepLargeStateInBackground(dataPath);
    // Only when the take-in's own read could not index the file as it stands now (it could not
    // be read, changed during the read, or was written again since): the next open should not
    // have to stream it.
    if (!index.AnswersFor(dataPath))
        index.RebuildInBackground(dataPath);
    for (const QString& message : std::as_const(told)) {
        if (!message.isEmpty())
            platform::ShowPlainMessage(message);
    }
}
