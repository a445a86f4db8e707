// Adding, changing and erasing entry sections. Every change goes through the temporary
// file and one atomic replacement, as the save does.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "store/storeaccess.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <cstdio>
#include <functional>

namespace
{

using namespace store;

/// The data file as it stands, or, when there is none, a valid start made of the current
/// header and quick note, so that what follows survives the next save. nullopt (after the
/// warning) when a data file exists but cannot be read and written.
std::optional<std::string> currentDataFile(const std::string& dataPath)
{
    if (!platform::FileExists(dataPath)) {
        const bool maxi = Form1->DFSToolBar1->Maximized();
        Header header{!maxi, MiniTop, MiniLeft, MaxiTop, MaxiLeft};
        (maxi ? header.maxiTop : header.miniTop) = Form1->Top();
        (maxi ? header.maxiLeft : header.miniLeft) = Form1->Left();
        return HeaderAndQuickNoteText(header,
                                      WithoutTrailingEmptyLines(toByteLines(Form1->FlatMemo2->Lines())));
    }
    std::optional<std::string> text;
    if (platform::CanOpenForReadWrite(dataPath))
        text = platform::ReadTextFile(dataPath);
    if (!text)
        showWarning();
    return text;
}

/// Writes the new data file that `build` makes from the old one, through the temporary file.
/// `build` runs only once both files could be opened. False (after the warning) on failure;
/// the data file then stays as it was.
bool rewriteDataFile(const std::function<std::string(const std::string& old)>& build)
{
    const std::string tmpPath = DataFilePath(kTempFileName);
    const std::string dataPath = DataFilePath(kDataFileName);
    platform::TextFileWriter tmp(tmpPath);
    if (!tmp.IsOpen()) {
        showWarning();
        return false;
    }
    const std::optional<std::string> old = currentDataFile(dataPath);
    if (!old)
        return false;
    tmp.Write(build(*old));
    if (!tmp.Finish()) {
        std::remove(tmpPath.c_str());
        showWarning();
        return false;
    }
    if (!platform::ReplaceFile(tmpPath, dataPath)) {
        showWarning();
        return false;
    }
    return true;
}

/// The new section of `name` with the memo's lines, the memo trimmed on screen first.
std::string sectionFromMemo(const QString& name, TFlatMemo* memo)
{
    TrimTrailingEmptyLines(memo);
    return EntrySectionText(toBytes(name), toByteLines(memo->Lines()));
}

} // namespace

bool AppendEntry(const QString& name, TFlatMemo* memo)
{
    const bool written =
        rewriteDataFile([&](const std::string& old) { return old + sectionFromMemo(name, memo); });
    if (written)
        Form1->FlatListBox1->Add(name);
    return written;
}

void RemoveEntry(const QString& name)
{
    if (!platform::FileExists(DataFilePath(kDataFileName))) {
        showWarning();
        return;
    }
    rewriteDataFile([&](const std::string& old) { return WithoutEntry(old, toBytes(name)); });
}

bool ChangeEntry(const QString& name, TFlatMemo* memo)
{
    return rewriteDataFile([&](const std::string& old) {
        return WithoutEntry(old, toBytes(name)) + sectionFromMemo(name, memo);
    });
}
