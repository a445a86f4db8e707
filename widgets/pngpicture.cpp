#include "widgets/pngpicture.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cstddef>
#include <vector>

QPixmap PngPicture(const QString& path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

namespace
{

/// The pictures of an icon, each read only when a size is first asked for: a platform that
/// shows no window icon (or shows one size) never decodes the others.
class PngIconEngine final : public QIconEngine
{
public:
    void add(const QString& path)
    {
        QImageReader reader(path, QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        const QSize size = reader.size(); // the header only
        if (size.isValid())
            m_pictures.push_back({path, size, {}});
        std::sort(m_pictures.begin(), m_pictures.end(),
                  [](const Picture& a, const Picture& b) { return a.size.width() < b.size.width(); });
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels already: QIcon multiplies by the scale before it asks.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal) override
    {
        Picture* picture = bestFor(size);
        if (!picture)
            return {};
        if (picture->pixmap.isNull())
            picture->pixmap = PngPicture(picture->path);
        QPixmap shown = picture->pixmap;
        const QSize wanted = size.boundedTo(shown.size()).expandedTo(QSize(1, 1));
        if (shown.size() != picture->size || wanted != shown.size())
            shown = shown.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            shown = QApplication::style()->generatedIconPixmap(mode, shown, &option);
        }
        return shown;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QPixmap shown = scaledPixmap(rect.size() * scale, mode, state, scale);
        QRect target(QPoint(), shown.size() / scale);
        target.moveCenter(rect.center());
        painter->drawPixmap(target, shown);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const Picture* picture = bestFor(size);
        return picture ? size.boundedTo(picture->size) : QSize();
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const Picture& picture : m_pictures)
            sizes.append(picture.size);
        return sizes;
    }

    QIconEngine* clone() const override { return new PngIconEngine(*this); }
    QString key() const override { return QStringLiteral("PngIconEngine"); }

private:
    struct Picture {
        QString path;
        QSize size;
        QPixmap pixmap; // null until first asked for
    };

    /// The smallest picture at least as large as `size`, else the largest.
    Picture* bestFor(const QSize& size)
    {
        for (Picture& picture : m_pictures)
            if (picture.size.width() >= size.width() && picture.size.height() >= size.height())
                return &picture;
        return m_pictures.empty() ? nullptr : &m_pictures.back();
    }

    std::vector<Picture> m_pictures;
};

} // namespace

QIcon PngIcon(const QString& path, const QString& sizedPath, std::initializer_list<int> sizes)
{
    auto* engine = new PngIconEngine;
    engine->add(path);
    for (int size : sizes)
        engine->add(sizedPath.arg(size));
    return QIcon(engine);
}

namespace
{

/// A number's bytes in memory order, each as two hex digits with the low one first: how
/// QPixmap spells the numbers in its cache names.
template <typename Number> QString bytesInHex(Number value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    QString text;
    for (std::size_t i = 0; i < sizeof value; ++i) {
        text += QLatin1Char(kDigits[bytes[i] & 0xf]);
        text += QLatin1Char(kDigits[bytes[i] >> 4]);
    }
    return text;
}

} // namespace

void CachePngPicture(const QString& path)
{
    const QFileInfo info(path);
    const QPixmap picture = PngPicture(path);
    if (picture.isNull())
        return;
    // The file's name, its time and size, and the kind of pixmap (0: a colour pixmap).
    const QString name = QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
                         bytesInHex(static_cast<uint>(info.lastModified().toSecsSinceEpoch())) +
                         bytesInHex(static_cast<quint64>(info.size())) + bytesInHex(0u);
    QPixmapCache::insert(name, picture);
}
