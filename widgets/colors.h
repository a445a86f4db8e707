#pragma once

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

// The colours and the fonts that the windows are drawn with. The windows' colours are system
// colours, so they come from the palette and follow the user's theme, light or dark.
namespace colors
{

/// clBtnFace: the main window's background and the button faces.
inline QColor ButtonFace(const QPalette& palette = QGuiApplication::palette())
{
    return palette.color(QPalette::Button);
}
/// cl3DLight: the panels and the dialogs.
inline QColor Light3D(const QPalette& palette = QGuiApplication::palette())
{
    return palette.color(QPalette::Midlight);
}
/// clWindow: lists and drop-down lists, and the flat text controls while they are in use.
inline QColor WindowFace(const QPalette& palette = QGuiApplication::palette())
{
    return palette.color(QPalette::Base);
}

/// Whether the palette is a dark one: its text is lighter than the base it stands on.
bool IsDark(const QPalette& palette = QGuiApplication::palette());

/// Contrast ratio of two colours as the W3C defines it, from 1 (the same) to 21.
double ContrastRatio(const QColor& a, const QColor& b);
/// `text`, or where it does not stand out from `background` by 4.5:1, the nearest shade of it
/// that does, lighter on a dark background and darker on a light one.
QColor Readable(const QColor& text, const QColor& background);

/// clTeal for text on `background`; on a dark palette a lighter teal that can be read there.
QColor TealText(const QColor& background, const QPalette& palette = QGuiApplication::palette());
/// clBlue for link text on `background`; on a dark palette the palette's own link colour,
/// made readable there.
QColor LinkText(const QColor& background, const QPalette& palette = QGuiApplication::palette());

} // namespace colors

/// "MS Sans Serif" 8 point, 11 pixels high. Liberation Sans keeps the widths of the Windows
/// fonts the windows were laid out with; the original is the fallback where it is missing.
QFont WindowFont();
/// "Times New Roman" at `pixelSize`, through its metric twin Liberation Serif.
QFont SerifFont(int pixelSize);
