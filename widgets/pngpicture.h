#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <initializer_list>

/// A PNG picture of the program's own, read as PNG. Left to guess, Qt asks every image plugin
/// installed (SVG, JPEG, GIF, ICO...) whether it reads the file, and loads each one to ask; even
/// told the format, its reader still opens every installed plugin to look for one that would
/// read PNG in its stead: work at every start for pictures that are always PNG, so they are
/// decoded by the PNG library itself where the build has it. Null when unreadable.
QPixmap PngPicture(const QString& path);

/// An icon of PNG pictures: `path`, then one picture for each of `sizes` from `sizedPath`, a
/// pattern whose %1 stands for the size.
QIcon PngIcon(const QString& path, const QString& sizedPath, std::initializer_list<int> sizes);

/// Puts the PNG picture at `path` into the pixmap cache under the name QPixmap(path) looks for
/// there, so that a picture the style loads by its name alone (Fusion's group-box frame) is
/// found without a guess at its format. Where a Qt version names its cache entries otherwise,
/// that load simply guesses again.
void CachePngPicture(const QString& path);
