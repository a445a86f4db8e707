// libFuzzer target: any bytes as a data file, through the loader's reader, the entry reader,
// the number conversion and the remover, the open's search in pieces and the section index
// against a full scan (the index as built and as carried across the program's own saves), and
// every line through a memo and back.
// A crash, a sanitizer report or a broken property below ends the run with the input saved.
#include "platform/fileidentity.h"
#include "platform/linecursor.h"
#include "platform/textfile.h"
#include "platform/textread.h"
#include "store/datafile.h"
#include "store/datafilewrites.h"
#include "store/entryscan.h"
#include "store/linetext.h"
#include "store/sectionindex.h"
#include "tests/support/settledfile.h"
#include "widgets/TFlatMemo.h"

#include <QApplication>
#include <QSet>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

void require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

/// The file as the readers get it from a text-mode read: every CR dropped. Spelt out here,
/// apart from the program's own rule, so that the properties below hold that rule to it.
std::string memoryForm(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        if (c != '\r')
            text += c;
    }
    return text;
}

/// The lines of a text, split at its line feeds; a final line feed opens no further line.
std::vector<std::string> linesOf(std::string_view text)
{
    std::vector<std::string> lines;
    platform::LineCursor cursor(text);
    std::string_view line;
    while (cursor.Next(line)) {
        if (cursor.Ended() || !line.empty())
            lines.emplace_back(line);
    }
    return lines;
}

/// The disk bytes read line by line in pieces of `size` give the lines of the memory form.
void linesAgree(std::string_view bytes, std::string_view text, std::size_t size)
{
    std::vector<std::string> fromPieces;
    platform::PieceLines pieces(platform::LineForm::Disk);
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        pieces.Feed(bytes.substr(at, size), [&](std::string_view line) {
            fromPieces.emplace_back(line);
            return true;
        });
    }
    pieces.Finish([&](std::string_view line) { fromPieces.emplace_back(line); });
    std::vector<std::string> whole;
    platform::LineCursor cursor(text);
    std::string_view line;
    while (cursor.Next(line))
        whole.emplace_back(line);
    require(fromPieces == whole, "lines read from disk bytes in pieces are the lines of the text");
}

bool sameNotes(const store::LoadedNotes& a, const store::LoadedNotes& b)
{
    if (a.mini != b.mini || a.quickNoteLines != b.quickNoteLines ||
        a.entryNames.size() != b.entryNames.size())
        return false;
    for (int i = 0; i < 4; ++i) {
        if (a.coordinateTexts[i] != b.coordinateTexts[i])
            return false;
    }
    for (std::size_t i = 0; i < a.entryNames.size(); ++i) {
        if (a.entryNames[i] != b.entryNames[i])
            return false;
    }
    return true;
}

/// The text fed to the parser in pieces of `size` bytes.
store::LoadedNotes parsedInPieces(std::string_view text, std::size_t size)
{
    store::DataFileParser parser;
    for (std::size_t at = 0; at < text.size(); at += size)
        parser.Feed(text.substr(at, size));
    return parser.Finish();
}

void readers(std::string_view text)
{
    const store::LoadedNotes notes = store::ParseDataFile(text);
    // The load reads a file in pieces; where they are cut must not matter.
    for (const std::size_t size : {std::size_t(1), text.size() % 61 + 2})
        require(sameNotes(parsedInPieces(text, size), notes), "pieces parse as the whole text");
    for (const std::string& coordinate : notes.coordinateTexts)
        store::ConvertToInteger(coordinate);
    if (notes.entryNames.empty())
        return;
    for (const std::string& name :
         {std::string(notes.entryNames.front()), std::string(notes.entryNames.back())}) {
        store::FindEntryLines(text, name);
        const std::string without = store::WithoutEntry(text, name);
        require(without.size() <= text.size(), "removing an entry never makes the file longer");
        require(store::WithoutEntry(without, name) == without, "a removed entry is gone whole");
    }
    // A name with a line break in it matches no line, so nothing may change.
    require(store::WithoutEntry(text, std::string(notes.entryNames.front()) + "\n") == text,
            "a name that is no line removes nothing");
}

/// Where the index's data file is written: a private folder made once.
std::string& indexedFilePath()
{
    static std::string path;
    return path;
}

/// The open's search of the whole file, in pieces cut anywhere, gives what a search of its text
/// line by line gives, for one spelling and for the first of two that has a section.
void scanAgreesWithLineByLine(const std::string& path, const std::string& text,
                              const std::vector<std::string>& names)
{
    for (const std::size_t piece : {std::size_t(1), text.size() % 7 + 2, std::size_t(1) << 18}) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::vector<std::string> spellings{names[i], names[(i + 1) % names.size()]};
            std::optional<std::vector<std::string>> expected = store::FindEntryLines(text, spellings[0]);
            if (!expected)
                expected = store::FindEntryLines(text, spellings[1]);
            store::LineList lines;
            const std::optional<bool> found = store::ScanForEntryLines(path, spellings, lines, piece);
            require(found.has_value(), "a regular file is searched");
            require(*found == expected.has_value() && (!*found || lines.lines == *expected),
                    "the search in pieces finds what a search line by line finds");
        }
    }
}

/// The index's read handed the file in pieces cut anywhere (a piece may end inside a bracket
/// line, between a CR and its line feed, or inside a byte order mark) finds what a full scan
/// finds.
void indexFedInPiecesAgrees(const std::string& path, std::string_view bytes, const std::string& text,
                            const std::vector<std::string>& names)
{
    const std::optional<platform::FileIdentity> identity = platform::IdentityOfPath(path);
    require(identity.has_value(), "the indexed file is there");
    for (const std::size_t piece : {std::size_t(1), bytes.size() % 7 + 2, bytes.size() % 61 + 9}) {
        store::SectionIndex::Scan scan;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            scan.Feed(bytes.substr(at, piece));
        scan.Finish();
        store::SectionIndex index;
        require(index.Adopt(path, *identity, std::move(scan)), "a settled file read in pieces is indexed");
        for (const std::string& name : names) {
            const auto indexed = index.Find(path, {name});
            require(indexed.has_value() && *indexed == store::FindEntryLines(text, name),
                    "the index of a read in pieces agrees with a full scan");
        }
    }
}

/// Opening an entry through the program's section index, built from the file, gives what a
/// scan of the whole file gives. False when the file could not be written to be indexed.
bool indexAgreesWithScan(std::string_view bytes, const std::string& text)
{
    const std::string& path = indexedFilePath();
    if (path.empty() || !WriteSettledFile(path, bytes))
        return false;
    store::SectionIndex& index = store::DataFileSectionIndex();
    require(index.Build(path), "a settled regular file is indexed");
    const store::LoadedNotes notes = store::ParseDataFile(text);
    std::vector<std::string> names{"no such entry"};
    if (!notes.entryNames.empty()) {
        names.emplace_back(notes.entryNames.front());
        names.emplace_back(notes.entryNames.back());
    }
    for (const std::string& name : names) {
        const auto indexed = index.Find(path, {name});
        require(indexed.has_value(), "the index answers for the file it was built from");
        require(*indexed == store::FindEntryLines(text, name), "the index agrees with a full scan");
    }
    scanAgreesWithLineByLine(path, text, names);
    indexFedInPiecesAgrees(path, bytes, text, names);
    return true;
}

/// The file's bytes as they stand on disk.
std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Whether the bytes after the first separator line go through a text-mode copy as they
/// stand: every CR before an LF, every LF after a CR. Spelt out apart from the copy's own rule.
bool areaCopiesAsItStands(std::string_view bytes)
{
    std::size_t at = 0;
    for (;;) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string_view::npos)
            return false;
        if (memoryForm(bytes.substr(at, lf - at)) == store::kSeparatorLine)
            break;
        at = lf + 1;
    }
    const std::string_view area = bytes.substr(bytes.find('\n', at) + 1);
    for (std::size_t i = 0; i < area.size(); ++i) {
        const bool lf = area[i] == '\n';
        if (lf != (i > 0 && area[i - 1] == '\r') ||
            (area[i] == '\r' && (i + 1 == area.size() || area[i + 1] != '\n')))
            return false;
    }
    return true;
}

/// Several of the program's own saves in a row over the file that the index was just built
/// from, each with another header and quick note: after each, the index carried across it
/// answers as a full scan of the new file does, and it answers at once wherever the save
/// copied the entry area byte for byte.
void indexFollowsSaves(std::string_view bytes, const std::string& text)
{
    const std::string& path = indexedFilePath();
    store::SectionIndex& index = store::DataFileSectionIndex();
    // Quick notes made of the file's own lines bring its bracket and separator lines into the
    // part before the entry area.
    const std::vector<std::string> lines = linesOf(text);
    const std::size_t half = lines.size() / 2;
    const std::vector<std::string> quickNotes[] = {
        {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(half, 3))},
        {},
        {lines.begin() + static_cast<std::ptrdiff_t>(half), lines.end()},
        {"a longer quick note than before", ""},
    };
    std::string before(bytes);
    bool carried = true;
    for (std::int32_t save = 0; save < 4; ++save) {
        const std::vector<std::string>& quickNote = quickNotes[save];
        const std::string head =
            store::HeaderAndQuickNoteText(store::Header{save % 2 == 1, save, -save, 0, 0}, quickNote);
        const platform::WriteOutcome saved = store::SaveDataFile(path, [&] { return head; });
        require(saved.Replaced(), "the save is made");
        const std::optional<std::string> now = platform::ReadTextFileForUpdate(path);
        require(now.has_value(), "the saved file reads back");
        const store::LoadedNotes notes = store::ParseDataFile(*now);
        std::vector<std::string> names{"no such entry", "Kurznotiz"};
        if (!notes.entryNames.empty()) {
            names.emplace_back(notes.entryNames.front());
            names.emplace_back(notes.entryNames.back());
        }
        // A separator line in the quick note starts the next area before the copied one.
        carried = carried && areaCopiesAsItStands(before) &&
                  std::find(quickNote.begin(), quickNote.end(), store::kSeparatorLine) == quickNote.end();
        for (const std::string& name : names) {
            const auto indexed = index.Find(path, {name});
            require(indexed.has_value() || !carried,
                    "a save that copied the area byte for byte keeps the index");
            if (indexed)
                require(*indexed == store::FindEntryLines(*now, name),
                        "the carried index agrees with a full scan");
        }
        before = bytesOf(path);
    }

    // A whole rewrite of the program's own, as the entry writers make, with a section named
    // after a line of the input: indexed from the bytes it wrote, it answers at once.
    const std::string added = lines.empty() ? std::string("added") : lines[half % lines.size()];
    const platform::WriteOutcome rewritten =
        store::RewriteDataFile(path, std::nullopt, [&](const std::string& old) {
            return old + store::EntrySectionText(added, lines);
        });
    require(rewritten.Replaced(), "the rewrite is made");
    const std::optional<std::string> now = platform::ReadTextFileForUpdate(path);
    require(now.has_value(), "the rewritten file reads back");
    for (const std::string& name : {std::string("no such entry"), std::string("Kurznotiz"), added}) {
        const auto indexed = index.Find(path, {name});
        require(indexed.has_value() || rewritten.unchanged, "a rewrite of the program's own is indexed");
        if (indexed)
            require(*indexed == store::FindEntryLines(*now, name),
                    "the rewritten file's index agrees with a full scan");
    }
}

/// Lines shown in a memo and read back without an edit come back with their own bytes.
void roundTrip(const std::vector<std::string>& lines)
{
    static TFlatMemo* memo = new TFlatMemo;
    store::ByteSpellings spellings;
    const QString joined = spellings.remember(lines);
    QStringList shown;
    for (const std::string& line : lines)
        shown.append(store::fromBytes(line));
    require(joined == shown.join(QLatin1Char('\n')), "lines shown together read as each on its own");
    memo->SetText(TFlatMemo::TextOfJoinedLines(joined, !lines.empty() && lines.back().empty()));
    require(memo->Lines() == shown, "the memo keeps every shown line one line");
    require(spellings.bytesOf(memo->Lines()) == lines, "untouched lines come back byte for byte");

    // The same lines as an open reads them: in pieces that may end anywhere in a line.
    std::string section;
    for (const std::string& line : lines)
        section.append(line).push_back('\n');
    store::ShownLines read;
    read.Start(section.size());
    const std::size_t piece = lines.size() % 5 + 1;
    for (std::size_t at = 0; at < section.size(); at += piece)
        read.Feed(std::string_view(section).substr(at, piece));
    require(read.LastLineEmpty() == (!lines.empty() && lines.back().empty()), "the last line is known");
    store::ByteSpellings readSpellings;
    require(readSpellings.remember(std::move(read)) == joined,
            "lines read in pieces show as lines given whole");
    require(readSpellings.bytesOf(memo->Lines()) == lines, "lines read in pieces come back byte for byte");
    for (const QString& line : shown)
        require(store::fromBytes(store::toBytes(line)) == line, "a line written as seen reads back as seen");

    // The same lines as entry names: each name the list would hold has its own bytes.
    store::NameSpellings names;
    store::PackedNames packed;
    for (const std::string& line : lines)
        packed.push_back(line);
    const QStringList listed = names.remember(std::move(packed));
    require(listed == shown, "a name shows as a line does");
    QSet<QString> held;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (!held.contains(listed[i])) {
            held.insert(listed[i]);
            require(names.bytesOf(listed[i]) == lines[static_cast<std::size_t>(i)],
                    "a listed name has its own bytes");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The memo needs an application object; it gets no arguments, so that it takes none of
    // the fuzzer's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_datafile";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_datafile.XXXXXX";
    if (::mkdtemp(folder.data())) {
        indexedFilePath() = folder + "/ScrivaIt.ini";
        static const std::string made = folder;
        std::atexit([] {
            ::unlink(indexedFilePath().c_str());
            ::unlink((made + "/Scriva.tmp").c_str());
            ::rmdir(made.c_str());
        });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readers(bytes);
    const std::string text = memoryForm(bytes);
    linesAgree(bytes, text, bytes.size() % 13 + 1);
    readers(text);
    if (indexAgreesWithScan(bytes, text))
        indexFollowsSaves(bytes, text);
    roundTrip(linesOf(text));
    return 0;
}
