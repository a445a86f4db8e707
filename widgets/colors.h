#pragma once

#include <QColor>
#include <QFont>

// The colours and the font that the windows are drawn with.
namespace colors
{

/// Button face (the windows' background).
inline QColor ButtonFace()
{
    return QColor(240, 240, 240);
}
/// Light 3-D face (the panels, the dialogs).
inline QColor Light3D()
{
    return QColor(227, 227, 227);
}
inline QColor Teal()
{
    return QColor(0, 128, 128);
}
inline QColor Blue()
{
    return QColor(0, 0, 255);
}

} // namespace colors

/// "MS Sans Serif" 8 point, 11 pixels high; the desktop's sans-serif where it is missing.
inline QFont WindowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
