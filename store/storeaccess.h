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

inline QString fromBytes(std::string_view bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::vector<std::string> toByteLines(const QStringList& lines);
QStringList fromByteLines(const std::vector<std::string>& lines);

inline void showWarning()
{
    platform::ShowPlainMessage(fromBytes(kWarningText));
}

} // namespace store
