// Adding, changing and erasing entry sections. Every change goes through the temporary
// file and one atomic replacement, as the save does, so a failed write never costs an entry.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "store/storeaccess.h"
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

/// The data file as it stands, or a fresh one when there is none. nullopt (after the
/// warning) when a data file exists but cannot be read and written.
std::optional<std::string> currentDataFile(const std::string& dataPath)
{
    if (!platform::FileExists(dataPath))
        return freshDataFile();
    std::optional<std::string> text = platform::ReadTextFileForUpdate(dataPath);
    if (!text)
        showWarning();
    return text;
}

/// Writes the new data file that `build` makes from the old one, through the temporary file.
/// False (after the warning) when the old file cannot be read, the temporary file cannot be
/// written completely, or the data file cannot be replaced; the data file then stays as it was.
bool rewriteDataFile(const std::function<std::string(const std::string& old)>& build)
{
    const std::string tmpPath = DataFilePath(kTempFileName);
    const std::string dataPath = DataFilePath(kDataFileName);
    const std::optional<std::string> old = currentDataFile(dataPath);
    if (!old)
        return false;
    platform::TextFileWriter tmp(tmpPath);
    if (!tmp.IsOpen()) {
        showWarning();
        return false;
    }
    tmp.Write(build(*old));
    switch (CommitTemporaryFile(tmp, tmpPath, dataPath)) {
    case Committed::Replaced:
        return true;
    case Committed::Refused:
        showWarning();
        return false;
    case Committed::WriteFailed:
        return false;
    }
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
    if (!platform::FileExists(DataFilePath(kDataFileName))) {
        showWarning();
        return;
    }
    const std::string bytes = NameBytes(name);
    rewriteDataFile([&](const std::string& old) { return WithoutEntry(old, bytes); });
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
