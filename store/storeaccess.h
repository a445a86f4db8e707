#pragma once

// Small pieces that the store's operations share: paths, text conversion, the warning.
#include "platform/messagebox.h"
#include "store/datafile.h"
#include "store/linetext.h"
#include "store/notestore.h"

class TFlatMemo;
namespace platform
{
class TextFileWriter;
}

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace store
{

/// Shows lines of the data file in a memo and remembers their bytes.
void ShowByteLines(TFlatMemo* memo, const std::vector<std::string>& lines);

/// The memo's lines as they are to be written: untouched lines with their own bytes.
std::vector<std::string> MemoBytes(const TFlatMemo* memo);

/// Adds the entry names read from the data file to the main list, keeping their bytes.
void ListEntryNames(std::vector<std::string> names);

/// The exact bytes of the entry that the main list shows as `name`.
std::string NameBytes(const QString& name);

inline void showWarning()
{
    platform::ShowPlainMessage(fromBytes(kWarningText));
}

/// The header as the window stands now: its mode, and the remembered positions with the
/// current mode's pair taken from the window's place.
Header CurrentHeader();

enum class Committed { Replaced, WriteFailed, Refused };

/// The last step of every rewrite: finishes the temporary file and gives it the data file's
/// name. A write that failed removes the temporary file and shows the warning (WriteFailed);
/// a data file that is held open is not replaced and nothing is shown (Refused).
Committed CommitTemporaryFile(platform::TextFileWriter& tmp, const std::string& tmpPath,
                              const std::string& dataPath);

} // namespace store
