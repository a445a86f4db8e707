#include "store/linetext.h"

#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <unordered_set>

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
/// these characters. Whether the text stayed as it was.
bool keepOneLine(QChar* begin, QChar* end)
{
    bool unchanged = true;
    for (QChar* c = begin; c != end; ++c) {
        if (*c == QChar::ParagraphSeparator) {
            *c = QChar::LineSeparator;
            unchanged = false;
        } else if (c->unicode() == 0xFDD0 || c->unicode() == 0xFDD1) {
            *c = QChar::ReplacementCharacter;
            unchanged = false;
        }
    }
    return unchanged;
}

/// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 where none
/// starts there: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view bytes)
{
    const auto at = [&](std::size_t i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    }
    return length;
}

/// A line that is mostly UTF-8 with a few bytes of another code page (a name typed on an
/// older system into a file that is UTF-8 otherwise): the well-formed sequences read as
/// UTF-8, and only the bytes that start none read as cp1252.
QString fromMixedBytes(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = start;
        std::size_t length = 0;
        while (end < bytes.size() && (length = utf8SequenceLength(bytes.substr(end))) != 0)
            end += length;
        text += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(end - start));
        if (end < bytes.size())
            text += fromCp1252(bytes.substr(end, 1));
        start = end + 1;
    }
    return text;
}

/// Writes the text that shows `bytes` at `out`, which has room for one more unit than
/// `bytes` has bytes, and returns where it ends; fromBytes() without a string of its own, so
/// that the lines of a large entry go straight into one text.
QChar* writeShown(QChar* out, std::string_view bytes, bool& writtenAsShown)
{
    // Stateless, so that a sequence cut short at the end of the line counts as an error
    // instead of waiting for bytes that never come.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QChar* end = utf8.appendToBuffer(out, QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    const bool isUtf8 = !utf8.hasError();
    if (!isUtf8) {
        const QString mixed = fromMixedBytes(bytes);
        end = std::copy(mixed.cbegin(), mixed.cend(), out);
    }
    const bool unchanged = keepOneLine(out, end);
    writtenAsShown = isUtf8 && unchanged;
    return end;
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

QString fromBytes(std::string_view bytes, bool* writtenAsShown)
{
    QString text(static_cast<qsizetype>(bytes.size()) + 1, Qt::Uninitialized);
    bool plain = true;
    text.truncate(writeShown(text.data(), bytes, plain) - text.constData());
    if (writtenAsShown)
        *writtenAsShown = plain;
    return text;
}

QString ByteSpellings::remember(const std::vector<std::string>& lines)
{
    m_contested.clear();
    m_first.clear();
    // No line shows in more units than it has bytes: room for every line, its break and one
    // unit more is room enough, and the memo's last break still fits without a copy.
    std::size_t room = lines.size() + 1;
    for (const std::string& line : lines)
        room += line.size();
    QString text(static_cast<qsizetype>(room), Qt::Uninitialized);
    QChar* const start = text.data();
    QChar* out = start;
    std::vector<std::size_t> unusual;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            *out++ = QLatin1Char('\n');
        bool writtenAsShown = true;
        out = writeShown(out, lines[i], writtenAsShown);
        if (!writtenAsShown)
            unusual.push_back(i);
    }
    text.truncate(out - start);
    if (!unusual.empty())
        rememberContested(text, lines, unusual);
    return text;
}

void ByteSpellings::rememberContested(QStringView text, const std::vector<std::string>& lines,
                                      const std::vector<std::size_t>& unusual)
{
    const auto eachLine = [&](auto onLine) {
        qsizetype start = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const qsizetype end = i + 1 < lines.size() ? text.indexOf(QLatin1Char('\n'), start) : text.size();
            onLine(i, text.sliced(start, end - start));
            start = end + 1;
        }
    };
    QSet<QString> unusualTexts;
    std::unordered_set<std::size_t> unusualHashes;
    auto next = unusual.begin();
    eachLine([&](std::size_t i, QStringView shown) {
        if (next == unusual.end() || *next != i)
            return;
        ++next;
        unusualTexts.insert(shown.toString());
        unusualHashes.insert(qHash(shown));
    });
    eachLine([&](std::size_t i, QStringView shown) {
        if (!unusualHashes.contains(qHash(shown)))
            return;
        const QString contested = shown.toString();
        if (!unusualTexts.contains(contested))
            return;
        m_contested.insert(static_cast<qsizetype>(i), {contested, lines[i]});
        if (!m_first.contains(contested))
            m_first.insert(contested, lines[i]);
    });
}

std::string ByteSpellings::bytesOf(const QString& shown) const
{
    const auto first = m_first.constFind(shown);
    return first == m_first.cend() ? toBytes(shown) : *first;
}

std::vector<std::string> ByteSpellings::bytesOf(const QStringList& shown) const
{
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<std::size_t>(shown.size()));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const auto at = m_contested.constFind(i);
        if (at != m_contested.cend() && at->first == shown[i])
            bytes.push_back(at->second);
        else
            bytes.push_back(bytesOf(shown[i]));
    }
    return bytes;
}

QStringList NameSpellings::remember(PackedNames names)
{
    m_unusual.clear();
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(names.size()));
    std::vector<bool> plain(names.size(), true);
    QHash<QString, std::size_t> firstUnusual;
    for (std::size_t i = 0; i < names.size(); ++i) {
        bool writtenAsShown = true;
        shown.append(fromBytes(names[i], &writtenAsShown));
        plain[i] = writtenAsShown;
        if (!writtenAsShown && !firstUnusual.contains(shown.back()))
            firstUnusual.insert(shown.back(), i);
    }
    // The list holds the name that came first; where that is a plain one of the same text,
    // the plain bytes are the ones it stands for.
    for (std::size_t i = 0; i < names.size() && !firstUnusual.isEmpty(); ++i) {
        const auto unusual = firstUnusual.find(shown[static_cast<qsizetype>(i)]);
        if (unusual == firstUnusual.end())
            continue;
        if (!plain[i] && *unusual == i)
            m_unusual.insert(unusual.key(), std::string(names[i]));
        if (plain[i] || *unusual == i)
            firstUnusual.erase(unusual);
    }
    return shown;
}

std::string NameSpellings::bytesOf(const QString& shown) const
{
    const auto unusual = m_unusual.constFind(shown);
    return unusual == m_unusual.cend() ? toBytes(shown) : *unusual;
}

} // namespace store
