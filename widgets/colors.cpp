#include "widgets/colors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QWidget>
#include <cmath>

namespace colors
{
namespace
{

double relativeLuminance(const QColor& colour)
{
    auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor mix(const QColor& from, const QColor& to, double share)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    // In the 8 bits a channel is drawn with, so that the contrast measured is the one drawn.
    return QColor(QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                                   float(a.greenF() + (b.greenF() - a.greenF()) * share),
                                   float(a.blueF() + (b.blueF() - a.blueF()) * share))
                      .rgb());
}

} // namespace

bool IsDark(const QPalette& palette)
{
    return relativeLuminance(palette.color(QPalette::Base)) <
           relativeLuminance(palette.color(QPalette::Text));
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Readable(const QColor& text, const QColor& background, double minimum)
{
    if (ContrastRatio(text, background) >= minimum)
        return text;
    const QColor end = relativeLuminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // A shade made here is aimed a little past the bar: text drawn in it comes out a level or
    // two off the exact colour.
    minimum += 0.15;
    // The smallest step toward white or black that reads, found to within 1/64.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 6; ++step) {
        const double share = (low + high) / 2;
        (ContrastRatio(mix(text, end, share), background) >= minimum ? high : low) = share;
    }
    return mix(text, end, high);
}

QColor TextOn(const QColor& face, const QColor& wanted, const QPalette& palette, QPalette::ColorGroup group)
{
    if (ContrastRatio(wanted, face) >= kReadableContrast)
        return wanted;
    QColor best;
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
          QPalette::HighlightedText, QPalette::ToolTipText}) {
        const QColor other = palette.color(group, role);
        if (ContrastRatio(other, face) >= kReadableContrast &&
            (!best.isValid() || ContrastRatio(other, face) > ContrastRatio(best, face)))
            best = other;
    }
    return best.isValid() ? best : Readable(wanted, face);
}

QPalette ReadablePairs(QPalette palette)
{
    constexpr std::pair<QPalette::ColorRole, QPalette::ColorRole> kPairs[] = {
        {QPalette::Text, QPalette::Base},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::WindowText, QPalette::Window},
    };
    const QPalette theme = palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const auto& [text, face] : kPairs)
            palette.setColor(group, text,
                             TextOn(theme.color(group, face), theme.color(group, text), theme, group));
    }
    return palette;
}

void SetFace(QWidget* widget, const QColor& face)
{
    widget->setAutoFillBackground(true);
    // A window takes the whole theme, each text made readable on its face; what lies on it
    // takes the rest from there.
    QPalette palette = widget->isWindow() ? ReadablePairs(QGuiApplication::palette()) : QPalette();
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::WindowText,
                     TextOn(face, QGuiApplication::palette().color(QPalette::WindowText)));
    widget->setPalette(palette);
}

namespace
{

/// Calls its function again at every change of the application's palette, which Qt announces
/// to each window.
class ThemeFollower : public QObject
{
public:
    ThemeFollower(QWidget* window, std::function<void()> apply) : QObject(window), m_apply(std::move(apply))
    {
        window->installEventFilter(this);
        m_apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange)
            m_apply();
        return false;
    }

private:
    std::function<void()> m_apply;
};

} // namespace

void FollowTheme(QWidget* window, std::function<void()> apply)
{
    new ThemeFollower(window, std::move(apply));
}

QColor TealText(const QColor& background)
{
    return Readable(QColor(0, 128, 128), background);
}

QColor LinkText(const QColor& background, const QPalette& palette)
{
    return Readable(IsDark(palette) ? palette.color(QPalette::Link) : QColor(Qt::blue), background);
}

} // namespace colors

QFont WindowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("MS Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont SerifFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    return font;
}

// QGuiApplication's own setter, not QApplication's: it leaves the fonts that the theme gives
// single kinds of widget (menus, tool tips) in place and sends no font change to the widgets
// that already exist, whose fonts it does not change.
WindowFontAsDefault::WindowFontAsDefault() : m_found(QGuiApplication::font())
{
    QGuiApplication::setFont(WindowFont());
}

namespace
{

/// Once the application has set its default font, Qt no longer takes the desktop's font again
/// when the desktop changes it: this does, so that tool tips and message boxes made later
/// follow the desktop as they would in any other program.
class DesktopFontFollower : public QObject
{
public:
    explicit DesktopFontFollower(QObject* application) : QObject(application)
    {
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt announces a theme change to every window; the first one brings the font, the
        // others find it in place.
        if (event->type() == QEvent::ThemeChange) {
            const QFont desktops = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            if (QGuiApplication::font() != desktops)
                QGuiApplication::setFont(desktops);
        }
        return false;
    }
};

void followDesktopFont()
{
    static bool following = false;
    if (following || !QCoreApplication::instance())
        return;
    following = true;
    new DesktopFontFollower(QCoreApplication::instance());
}

} // namespace

WindowFontAsDefault::~WindowFontAsDefault()
{
    QGuiApplication::setFont(m_found);
    followDesktopFont();
}
