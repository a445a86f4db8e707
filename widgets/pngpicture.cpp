#include "widgets/pngpicture.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#ifdef SCRIVA_HAVE_LIBPNG
#include <png.h>
#endif

namespace
{

#ifdef SCRIVA_HAVE_LIBPNG

/// The PNG library's reader over one file's bytes, every kind of PNG (palette, grey, 16 bits a
/// sample, interlaced, see-through colour) coming out as 8-bit RGBA, with no gamma applied, as
/// Qt's own reader shows it. The library reports a fault by a long jump back into the function
/// that set it up: those functions hold nothing that needs destroying.
class PngDecoder
{
public:
    explicit PngDecoder(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignoreWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
        m_headerRead = readHeader();
    }
    ~PngDecoder() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    /// From the header alone.
    QSize size() const { return m_headerRead ? QSize(m_width, m_height) : QSize(); }

    QImage read()
    {
        if (!m_headerRead)
            return {};
        QImage image(size(), QImage::Format_RGBA8888);
        if (image.isNull() || !readRows(image))
            return {};
        return image;
    }

private:
    static void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void ignoreWarning(png_structp, png_const_charp) {}

    static void readBytes(png_structp png, png_bytep out, std::size_t count)
    {
        auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
        const auto left = static_cast<std::size_t>(self->m_bytes.size()) - self->m_at;
        if (count > left)
            png_error(png, "cut short");
        std::memcpy(out, self->m_bytes.constData() + self->m_at, count);
        self->m_at += count;
    }

    bool readHeader()
    {
        if (!m_png || !m_info)
            return false;
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_set_read_fn(m_png, this, readBytes);
        png_read_info(m_png, m_info);
        png_set_expand(m_png);
        png_set_scale_16(m_png);
        png_set_gray_to_rgb(m_png);
        png_set_filler(m_png, 0xff, PNG_FILLER_AFTER);
        m_passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        const png_uint_32 width = png_get_image_width(m_png, m_info);
        const png_uint_32 height = png_get_image_height(m_png, m_info);
        if (width == 0 || height == 0 || width > kLargest || height > kLargest ||
            png_get_rowbytes(m_png, m_info) != std::size_t{width} * 4)
            return false;
        m_width = static_cast<int>(width);
        m_height = static_cast<int>(height);
        return true;
    }

    bool readRows(QImage& image)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        for (int pass = 0; pass < m_passes; ++pass)
            for (int y = 0; y < m_height; ++y)
                png_read_row(m_png, image.scanLine(y), nullptr);
        return true;
    }

    static constexpr png_uint_32 kLargest = 1 << 14;

    QByteArray m_bytes;
    std::size_t m_at = 0;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    bool m_headerRead = false;
    int m_width = 0;
    int m_height = 0;
    int m_passes = 1;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage readPng(const QString& path)
{
    return PngDecoder(fileBytes(path)).read();
}

QSize pngSize(const QString& path)
{
    return PngDecoder(fileBytes(path)).size();
}

#else

QImage readPng(const QString& path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QSize pngSize(const QString& path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.size(); // the header only
}

#endif

} // namespace

QPixmap PngPicture(const QString& path)
{
    return QPixmap::fromImage(readPng(path));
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
        const QSize size = pngSize(path);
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
