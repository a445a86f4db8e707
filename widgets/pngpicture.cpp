#include "widgets/pngpicture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <cstddef>

QPixmap PngPicture(const QString& path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon PngIcon(const QString& path, const QString& sizedPath, std::initializer_list<int> sizes)
{
    QIcon icon;
    icon.addPixmap(PngPicture(path));
    for (int size : sizes)
        icon.addPixmap(PngPicture(sizedPath.arg(size)));
    return icon;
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
