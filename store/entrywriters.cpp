// Adding, changing and erasing entry sections. Every change goes through the temporary
// file and one atomic replacement, as the save does, so a failed write never costs an entry.
#include "main/u_Scriva.h"
#include "store/outsidechange.h"
#include "store/storeaccess.h"
#include "store/versions.h"
#include "store/writereport.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <functional>

namespace
{

using namespace store;

/// The header and the quick note as the next save would write them, with no entries: the
/// start of a data file that the save after an append keeps whole.
std::string freshDataFile()
{
    return HeaderAndQuickNoteText(CurrentHeader(), WithoutTrailingEmptyLines(MemoBytes(Form1->FlatMemo2)));
}

/// Writes the new data file that `build` makes from the old one. False (after the warning)
/// when the old file cannot be read, the temporary file cannot be written completely, or the
/// data file cannot be replaced; the data file then stays as it was. Without a data file,
/// `build` starts from a fresh one, unless `needsDataFile`.
bool rewriteDataFile(const std::function<std::string(const std::string& old)>& build,
                     bool needsDataFile = false)
{
    WaitForBackgroundSaves();
    const std::string dataPath = DataFilePath(kDataFileName);
    // Applied to the file as it is now, after what another program changed is on the window.
    TakeInOutsideChange();
    // Every edit leaves the state before it restorable: the restart that follows it replaces
    // the start-up backup.
    KeepVersion(dataPath);
    const std::optional<std::string> fresh =
        needsDataFile ? std::nullopt : std::optional<std::string>(freshDataFile());
    if (ChangeInPlace(RewriteDataFile(dataPath, fresh, build)))
        return true;
    showWarning();
    return false;
}

/// The section of `name` with the memo's lines, trailing empty lines left out as the memo
/// will lose them once the section is written.
std::string sectionFromMemo(const std::string& name, const TFlatMemo* memo)
{
    return EntrySectionText(name, WithoutTrailingEmptyLines(MemoBytes(memo)));
}

} // namespace

// Names are matched by their exact bytes, so that an entry whose name merely reads the same
// in another encoding is never touched. A new name that reads exactly like a listed one is
// written with that one's bytes: the list shows the two as one entry, so the file does too.

bool AppendEntry(const QString& name, TFlatMemo* memo)
{
    const std::string section = sectionFromMemo(NameBytes(name), memo);
    if (!rewriteDataFile([&](const std::string& old) { return old + section; }))
        return false;
    Form1->FlatListBox1->Add(name);
    TrimTrailingEmptyLines(memo);
    return true;
}

void RemoveEntry(const QString& name)
{
    const std::string bytes = NameBytes(name);
    rewriteDataFile([&](const std::string& old) { return WithoutEntry(old, bytes); }, true);
}

bool ChangeEntry(const QString& name, TFlatMemo* memo)
{
    const std::string bytes = NameBytes(name);
    const std::string section = sectionFromMemo(bytes, memo);
    if (!rewriteDataFile([&](const std::string& old) { return WithoutEntry(old, bytes) + section; }))
        return false;
    Form1->FlatListBox1->Add(name);
    TrimTrailingEmptyLines(memo);
    return true;
}
