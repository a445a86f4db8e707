#pragma once

// Small pieces that the store's operations share: paths, text conversion, the warning.
#include "platform/messagebox.h"
#include "store/datafile.h"
#include "store/notestore.h"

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

inline std::string toBytes(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

/// Text from the data file in the system's 8-bit encoding. Bytes that are not valid in it
/// (a file written on a system with another code page) are taken as Latin-1 instead, so
/// that nothing is lost on the way through the windows.
QString fromBytes(std::string_view bytes);

/// The byte spellings under which an entry name may stand in the data file: the system's
/// encoding, and Latin-1 where that differs (a name read from a file in another code page).
std::vector<std::string> nameSpellings(const QString& name);

std::vector<std::string> toByteLines(const QStringList& lines);
QStringList fromByteLines(const std::vector<std::string>& lines);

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
