#pragma once

// Small pieces that the store's operations share: paths, text conversion, the warning.
#include "platform/messagebox.h"
#include "store/datafile.h"
#include "store/notestore.h"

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

} // namespace store
