#include "widgets/colors.h"

#include <cmath>

namespace colors
{
namespace
{

constexpr double kReadableContrast = 4.5;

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
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                            float(a.greenF() + (b.greenF() - a.greenF()) * share),
                            float(a.blueF() + (b.blueF() - a.blueF()) * share));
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

QColor Readable(const QColor& text, const QColor& background)
{
    if (ContrastRatio(text, background) >= kReadableContrast)
        return text;
    const QColor end = relativeLuminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // The smallest step toward white or black that reads, found to within 1/64.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 6; ++step) {
        const double share = (low + high) / 2;
        (ContrastRatio(mix(text, end, share), background) >= kReadableContrast ? high : low) = share;
    }
    return mix(text, end, high);
}

QColor TealText(const QColor& background, const QPalette& palette)
{
    const QColor teal(0, 128, 128);
    return IsDark(palette) ? Readable(teal, background) : teal;
}

QColor LinkText(const QColor& background, const QPalette& palette)
{
    return IsDark(palette) ? Readable(palette.color(QPalette::Link), background) : QColor(Qt::blue);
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
