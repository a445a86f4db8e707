#pragma once

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <functional>

class QWidget;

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
/// The contrast every text needs against what it is drawn on.
constexpr double kReadableContrast = 4.5;
/// The contrast a shape that carries meaning (an arrow) needs against its face.
constexpr double kShapeContrast = 3.0;

/// `text`, or where it does not stand out from `background` by `minimum`, the nearest shade of
/// it that does, lighter on a dark background and darker on a light one.
QColor Readable(const QColor& text, const QColor& background, double minimum = kReadableContrast);
/// Text for `face`: `wanted` where it reads there; otherwise the theme's other text colour that
/// reads there best (a theme that pairs dark text with a dark 3-D face has light text for
/// other places); where none does, the nearest shade of `wanted` that does.
QColor TextOn(const QColor& face, const QColor& wanted, const QPalette& palette = QGuiApplication::palette(),
              QPalette::ColorGroup group = QPalette::Active);
/// `palette` with each text colour readable on the face it is drawn on (text on base, marked
/// text on its highlight, button text, window text), in the active and the inactive windows.
QPalette ReadablePairs(QPalette palette);
/// Gives `widget` the face `face` and window text (labels, captions) that reads on it; a window
/// also the rest of the theme, with every text readable (ReadablePairs).
void SetFace(QWidget* widget, const QColor& face);
/// Runs `apply` now and again whenever the application's palette (the user's theme) changes
/// while `window` exists, so that colours a window takes from the theme follow it.
void FollowTheme(QWidget* window, std::function<void()> apply);

/// clTeal for text on `background`, made readable there (lighter on a dark face).
QColor TealText(const QColor& background);
/// clBlue for link text on `background`; on a dark palette the palette's own link colour;
/// either made readable there.
QColor LinkText(const QColor& background, const QPalette& palette = QGuiApplication::palette());

} // namespace colors

/// "MS Sans Serif" 8 point, 11 pixels high. Liberation Sans keeps the widths of the Windows
/// fonts the windows were laid out with; the original is the fallback where it is missing.
QFont WindowFont();
/// "Times New Roman" at `pixelSize`, through its metric twin Liberation Serif.
QFont SerifFont(int pixelSize);

/// While it lives, the application's default font is WindowFont(); the font it found comes
/// back when it goes. Every text control, as it is made, lays out a throwaway document in the
/// default font: made under this, that layout finds the face the window draws with instead of
/// looking up and loading the theme's, which nothing on the window shows.
class WindowFontAsDefault
{
public:
    WindowFontAsDefault();
    ~WindowFontAsDefault();
    WindowFontAsDefault(const WindowFontAsDefault&) = delete;
    WindowFontAsDefault& operator=(const WindowFontAsDefault&) = delete;

private:
    QFont m_found;
};
