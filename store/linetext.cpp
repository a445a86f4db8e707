#include "store/linetext.h"

#include "platform/hugepages.h"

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
/// that the lines of a large entry go straight into one text. Also for a run of whole lines
/// with their line feeds: where it comes out `writtenAsShown`, each of its lines does, and
/// shows as it would alone.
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

/// How many names share one block of text: a name kept after the others went keeps its
/// block, so a block stays a small part of a large notebook's names.
constexpr std::size_t kNamesPerBlock = std::size_t(1) << 20;

/// The texts that show `names`, each name's plain flag in `plain`. A QString of its own per
/// name costs a heap block with a header of its own, more than the text itself for most
/// names, and millions of them took a gigabyte at ten million names. Here the texts lie side
/// by side in a few large blocks, and each name is a QString that shares its block's
/// reference count and points at its own part of it: a copy, a change or the last name's end
/// behave as for any QString, and a block goes when the last name in it goes.
QStringList shownNames(const PackedNames& names, std::vector<bool>& plain)
{
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(names.size()));
    platform::AdviseHugePages(shown.constData(), names.size() * sizeof(QString));
    for (std::size_t first = 0; first < names.size(); first += kNamesPerBlock) {
        const std::size_t end = std::min(names.size(), first + kNamesPerBlock);
        // No name shows in more units than it has bytes. Each is followed by a zero unit, as
        // every QString's text is, and writeShown() is given one unit more than the bytes.
        std::size_t room = 1;
        for (std::size_t i = first; i < end; ++i)
            room += names[i].size() + 1;
        QString block(static_cast<qsizetype>(room), Qt::Uninitialized);
        platform::AdviseHugePages(block.constData(), room * sizeof(QChar));
        // Taken before the block is shared: data() of a shared string would copy it.
        QChar* out = block.data();
        for (std::size_t i = first; i < end; ++i) {
            bool writtenAsShown = true;
            QChar* const textEnd = writeShown(out, names[i], writtenAsShown);
            *textEnd = QChar(0);
            plain[i] = writtenAsShown;
            QString::DataPointer text = block.data_ptr();
            text.ptr = reinterpret_cast<char16_t*>(out);
            text.size = textEnd - out;
            shown.append(QString(std::move(text)));
            out = textEnd + 1;
        }
    }
    return shown;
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

void ShownLines::Start(std::uint64_t bytes)
{
    *this = ShownLines();
    makeRoom(static_cast<std::size_t>(bytes));
}

void ShownLines::makeRoom(std::size_t bytes)
{
    // No line shows in more units than it has bytes; one unit more for the decoder, and one
    // for the break the memo adds after an empty last line, so that it needs no copy.
    const qsizetype needed = m_size + static_cast<qsizetype>(bytes) + 2;
    if (needed > m_text.size())
        m_text.resize(std::max(needed, m_text.size() * 2));
}

void ShownLines::Feed(std::string_view piece)
{
    if (!m_held.empty()) {
        const std::size_t lf = piece.find('\n');
        m_held.append(piece.substr(0, lf == std::string_view::npos ? piece.size() : lf + 1));
        if (lf == std::string_view::npos)
            return;
        makeRoom(m_held.size());
        takeLines(m_held);
        m_held.clear();
        piece.remove_prefix(lf + 1);
    }
    const std::size_t last = piece.rfind('\n');
    if (last != std::string_view::npos) {
        makeRoom(last + 1);
        takeLines(piece.substr(0, last + 1));
    }
    m_held.append(piece.substr(last == std::string_view::npos ? 0 : last + 1));
}

void ShownLines::takeLines(std::string_view lines)
{
    // Runs of lines go through the decoder in one call each, which costs far less than a call
    // per line; a run that holds a line that does not write back as shown is decoded again
    // line by line, to know which. A run is short, so that this costs little.
    constexpr std::size_t kRun = 1 << 16;
    while (!lines.empty()) {
        std::size_t end = lines.size() <= kRun ? lines.size() : lines.rfind('\n', kRun - 1) + 1;
        if (end == 0)
            end = lines.find('\n') + 1;
        const std::string_view run = lines.substr(0, end);
        lines.remove_prefix(end);
        QChar* const out = m_text.data() + m_size;
        bool plain = true;
        QChar* const written = writeShown(out, run, plain);
        if (!plain) {
            for (std::size_t lf = run.find('\n'), from = 0; lf != std::string_view::npos;
                 from = lf + 1, lf = run.find('\n', from))
                takeLine(run.substr(from, lf - from));
            continue;
        }
        m_size = written - m_text.constData();
        m_count += static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
        m_lastEmpty = run.size() == 1 || run[run.size() - 2] == '\n';
    }
}

void ShownLines::takeLine(std::string_view line)
{
    bool writtenAsShown = true;
    QChar* const end = writeShown(m_text.data() + m_size, line, writtenAsShown);
    *end = QLatin1Char('\n');
    m_size = end + 1 - m_text.constData();
    if (!writtenAsShown)
        m_unusual.emplace_back(m_count, line);
    ++m_count;
    m_lastEmpty = line.empty();
}

ShownLines ShownLines::Of(const std::vector<std::string>& lines)
{
    ShownLines shown;
    std::size_t bytes = 0;
    for (const std::string& line : lines)
        bytes += line.size() + 1;
    shown.makeRoom(bytes);
    for (const std::string& line : lines)
        shown.takeLine(line);
    return shown;
}

QString ByteSpellings::remember(const std::vector<std::string>& lines)
{
    return remember(ShownLines::Of(lines));
}

QString ByteSpellings::remember(ShownLines lines)
{
    m_contested.clear();
    m_first.clear();
    // Lines joined with '\n': the last line's break goes.
    QString text = std::move(lines.m_text);
    text.truncate(std::max<qsizetype>(lines.m_size - 1, 0));
    if (!lines.m_unusual.empty())
        rememberContested(text, lines);
    return text;
}

void ByteSpellings::rememberContested(QStringView text, const ShownLines& lines)
{
    const std::size_t count = lines.m_count;
    const auto eachLine = [&](auto onLine) {
        qsizetype start = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const qsizetype end = i + 1 < count ? text.indexOf(QLatin1Char('\n'), start) : text.size();
            onLine(i, text.sliced(start, end - start));
            start = end + 1;
        }
    };
    const auto& unusual = lines.m_unusual;
    QSet<QString> unusualTexts;
    std::unordered_set<std::size_t> unusualHashes;
    auto next = unusual.begin();
    eachLine([&](std::size_t i, QStringView shown) {
        if (next == unusual.end() || next->first != i)
            return;
        ++next;
        unusualTexts.insert(shown.toString());
        unusualHashes.insert(qHash(shown));
    });
    // A plain line's bytes are its text's: only the unusual ones had to be kept.
    next = unusual.begin();
    eachLine([&](std::size_t i, QStringView shown) {
        const bool isUnusual = next != unusual.end() && next->first == i;
        if (isUnusual)
            ++next;
        if (!unusualHashes.contains(qHash(shown)))
            return;
        const QString contested = shown.toString();
        if (!unusualTexts.contains(contested))
            return;
        const std::string bytes = isUnusual ? std::prev(next)->second : toBytes(contested);
        m_contested.insert(static_cast<qsizetype>(i), {contested, bytes});
        if (!m_first.contains(contested))
            m_first.insert(contested, bytes);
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
    std::vector<bool> plain(names.size(), true);
    const QStringList shown = shownNames(names, plain);
    QHash<QString, std::size_t> firstUnusual;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!plain[i] && !firstUnusual.contains(shown[static_cast<qsizetype>(i)]))
            firstUnusual.insert(shown[static_cast<qsizetype>(i)], i);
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
