#pragma once

#include <QString>

/// The maker's web page, opened from the tray menu and from the About dialog.
inline QString HomepageAddress()
{
    return QStringLiteral("https://scriva.example.org/");
}
