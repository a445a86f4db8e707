#pragma once

#include <QString>
#include <QUrl>

/// The maker's web page, opened from the tray menu and from the About dialog.
inline QString HomepageAddress()
{
    return QStringLiteral("https://velbrook.example/");
}

/// The maker's web address as the windows show it: the host alone, which fits the About
/// dialog's one-line link.
inline QString HomepageDisplayAddress()
{
    return QUrl(HomepageAddress()).host();
}
