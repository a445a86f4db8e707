#include "store/linetext.h"

#include <QStringDecoder>
#include <array>

namespace store
{
namespace
{

// Bytes 0x80 to 0x9F in Windows-1252; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// Keeps one line one line inside a text control, which starts a new paragraph at each of
/// these characters.
void keepOneLine(QString& text)
{
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
        else if (c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            c = QChar::ReplacementCharacter;
    }
}

} // namespace

std::string toBytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromCp1252(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = QChar(code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80] : char16_t(code));
    }
    return text;
}

QString fromBytes(std::string_view bytes)
{
    // Stateless, so that a sequence cut short at the end of the line counts as an error
    // instead of waiting for bytes that never come.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError())
        text = fromCp1252(bytes);
    keepOneLine(text);
    return text;
}

QString ByteSpellings::remember(std::string bytes)
{
    QString shown = fromBytes(bytes);
    remember(shown, std::move(bytes));
    return shown;
}

void ByteSpellings::remember(const QString& shown, std::string bytes)
{
    if (!m_first.contains(shown))
        m_first.insert(shown, m_lines.size());
    m_lines.emplace_back(shown, std::move(bytes));
}

void ByteSpellings::clear()
{
    m_lines.clear();
    m_first.clear();
}

std::string ByteSpellings::bytesOf(const QString& shown) const
{
    const auto first = m_first.constFind(shown);
    return first == m_first.cend() ? toBytes(shown) : m_lines[*first].second;
}

std::vector<std::string> ByteSpellings::bytesOf(const QStringList& shown) const
{
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<std::size_t>(shown.size()));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const auto position = static_cast<std::size_t>(i);
        if (position < m_lines.size() && m_lines[position].first == shown[i])
            bytes.push_back(m_lines[position].second);
        else
            bytes.push_back(bytesOf(shown[i]));
    }
    return bytes;
}

} // namespace store
