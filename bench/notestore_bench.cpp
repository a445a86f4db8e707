// Speed of the note store's three everyday operations on large generated notebooks, each
// next to the plainest code that does the same kind of work, so that one run shows how far
// the real operation is from what the machine needs anyway:
//
//   load  LoadNotes into the real main window   vs  sorting the names with the same collator
//   open  ReadEntryContents of the last entry    vs  a std::getline pass over the data file
//   save  SaveHeaderAndQuickNote                 vs  writing the same bytes, fsync, rename
//
// The data home is a temporary folder (under $TMPDIR); the collator follows the user's
// locale as the list does, so run it under the locale that matters (LANG=de_DE.UTF-8 ...).
// Extra arguments go to Google Benchmark (--benchmark_filter, --benchmark_repetitions ...).
#include "main/u_Scriva.h"
#include "platform/messagebox.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "store/notestore.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {1'000, 10'000, 100'000};

// ---------------------------------------------------------------------------------------
// Generated notebooks

struct Notebook {
    std::vector<std::string> names; // in file order
    std::vector<std::string> lastEntryLines;
    std::string diskText; // CR LF, as the program writes it
};

std::string withCase(const std::string& word, std::mt19937& random)
{
    std::string out = word;
    switch (random() % 4) {
    case 0:
        break;
    case 1:
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        break;
    case 2:
        for (char& c : out)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
    default:
        for (char& c : out)
            if (random() % 2)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
    }
    return out;
}

// About 100 bytes per entry on disk: a name of two words and a number, three content lines.
Notebook generateNotebook(int entries)
{
    static const char* const words[] = {"apple",  "birch",  "cedar", "dachs",   "ember",  "fjord",
                                        "garden", "harbor", "ink",   "juniper", "kettle", "lantern",
                                        "meadow", "notes",  "orbit", "pepper",  "quill",  "river",
                                        "stamps", "tulip",  "umber", "violet",  "walnut", "zephyr"};
    constexpr int wordCount = static_cast<int>(std::size(words));
    std::mt19937 random(4711);
    std::vector<int> numbers(static_cast<std::size_t>(entries));
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), random);

    auto word = [&] {
        return std::string(words[random() % wordCount]);
    };
    Notebook book;
    std::string memory = "MiniGesetzt=0\nMiniTop=10\nMiniLeft=20\nMaxiTop=30\nMaxiLeft=40\n[Kurznotiz]\n"
                         "call the garage\nbuy stamps\n100% done\n{----------}\n";
    memory.reserve(static_cast<std::size_t>(entries) * 100);
    for (int i = 0; i < entries; ++i) {
        std::string name = withCase(word(), random) + " " + withCase(word(), random) + " " +
                           std::to_string(numbers[static_cast<std::size_t>(i)]);
        std::vector<std::string> lines;
        for (int line = 0; line < 3; ++line)
            lines.push_back(word() + " " + word() + " and " + word() + " " + std::to_string(random() % 1000));
        memory += "\n[" + name + "]\n";
        for (const std::string& line : lines)
            memory += line + "\n";
        book.names.push_back(std::move(name));
        book.lastEntryLines = std::move(lines);
    }
    book.diskText.reserve(memory.size() + memory.size() / 16);
    for (char c : memory) {
        if (c == '\n')
            book.diskText += '\r';
        book.diskText += c;
    }
    return book;
}

const Notebook& notebook(int entries)
{
    static std::map<int, Notebook> made;
    auto it = made.find(entries);
    if (it == made.end())
        it = made.emplace(entries, generateNotebook(entries)).first;
    return it->second;
}

// ---------------------------------------------------------------------------------------
// The world the store runs in: a private data home, no boxes, no sounds.

QTemporaryDir* g_home = nullptr;
QStringList g_messages;

std::string dataFolder()
{
    return QFile::encodeName(g_home->filePath(QStringLiteral("data/Velbrook/ScrivaIt/"))).toStdString();
}

std::string dataFilePath()
{
    return dataFolder() + "ScrivaIt.ini";
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

/// Before the application object, which already looks for the runtime folder.
void setUpFolders()
{
    g_home = new QTemporaryDir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(g_home->filePath(QStringLiteral("data"))));
    const QString runtime = g_home->filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QDir().mkpath(QString::fromStdString(dataFolder()));
}

void setUpQuietPlatform()
{
    platform::SetMessageHandler([](const QString& text, bool) { g_messages.append(text); });
    platform::SetSoundRecorder([](const QString&) {});
    const auto ignore = [](const QString&) {
    };
    platform::SetShellRecorder({ignore, ignore});
}

/// A fresh main window over a freshly written notebook; its timers stopped, so that the
/// deferred load and the autosave run only when a benchmark asks. Ends with the exit save.
class MainWindow
{
public:
    MainWindow(int entries, bool load)
    {
        g_messages.clear();
        writeFile(dataFilePath(), notebook(entries).diskText);
        delete Form1;
        ResetScrivaUnitState();
        Form1 = new TForm1;
        Form1->Timer1->stop();
        Form1->Timer3->stop();
        if (load)
            LoadNotes();
    }
    ~MainWindow()
    {
        delete Form1;
        Form1 = nullptr;
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
};

bool failedWithMessage(benchmark::State& state)
{
    if (g_messages.isEmpty())
        return false;
    state.SkipWithError(qPrintable(QStringLiteral("message box: ") + g_messages.join(QStringLiteral(" | "))));
    return true;
}

void setSeconds(benchmark::State& state, Clock::time_point start)
{
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

QStringList namesAsText(int entries)
{
    QStringList names;
    for (const std::string& name : notebook(entries).names)
        names.append(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())));
    return names;
}

// ---------------------------------------------------------------------------------------
// Load

void loadIntoMainWindow(benchmark::State& state, int entries)
{
    MainWindow window(entries, false);
    for (auto _ : state) {
        const auto start = Clock::now();
        LoadNotes();
        setSeconds(state, start);

        if (failedWithMessage(state))
            break;
        if (Form1->FlatListBox1->Count() != entries) {
            state.SkipWithError("the list does not hold every name");
            break;
        }
        // Back to the state before the load: an empty list (its bulk fill needs one).
        Form1->FlatListBox1->Clear();
        EntryCount = 0;
        QCoreApplication::processEvents();
    }
}

QCollator listCollator()
{
    // As the list makes its own: the user's locale, letter case ignored.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void sortWithSortKeys(benchmark::State& state, int entries)
{
    const QStringList names = namesAsText(entries);
    const QCollator collator = listCollator();
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(static_cast<std::size_t>(names.size()));
        for (const QString& name : names)
            keys.push_back(collator.sortKey(name));
        std::vector<int> order(static_cast<std::size_t>(names.size()));
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&keys](int a, int b) {
            return keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]) < 0;
        });
        benchmark::DoNotOptimize(order.data());
        setSeconds(state, start);
    }
}

void sortWithCompare(benchmark::State& state, int entries)
{
    const QStringList names = namesAsText(entries);
    const QCollator collator = listCollator();
    for (auto _ : state) {
        std::vector<QString> sorted(names.begin(), names.end());
        const auto start = Clock::now();
        std::sort(sorted.begin(), sorted.end(),
                  [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        benchmark::DoNotOptimize(sorted.data());
        setSeconds(state, start);
    }
}

// ---------------------------------------------------------------------------------------
// Open an entry

void openLastEntry(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    const std::string& last = notebook(entries).names.back();
    const QString name = QString::fromLocal8Bit(last.data(), static_cast<qsizetype>(last.size()));
    const QString firstLine = QString::fromStdString(notebook(entries).lastEntryLines.front());
    for (auto _ : state) {
        const auto start = Clock::now();
        ReadEntryContents(name, Form1->FlatMemo1, Form1->Label1);
        setSeconds(state, start);

        if (failedWithMessage(state))
            break;
        if (Form1->FlatMemo1->LineCount() < 3 || Form1->FlatMemo1->Lines().front() != firstLine) {
            state.SkipWithError("the pane does not show the last entry");
            break;
        }
        Form1->FlatMemo1->Clear();
    }
}

bool isBracketLine(const std::string& line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

void openWithGetline(benchmark::State& state, int entries)
{
    const std::string path = dataFilePath();
    writeFile(path, notebook(entries).diskText);
    const std::string header = "[" + notebook(entries).names.back() + "]";
    for (auto _ : state) {
        const auto start = Clock::now();
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> found;
        std::string line;
        bool inside = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (inside) {
                if (!isBracketLine(line)) {
                    found.push_back(line);
                    continue;
                }
                inside = false;
            }
            if (line == header) {
                found.clear();
                inside = true;
            }
        }
        benchmark::DoNotOptimize(found.data());
        setSeconds(state, start);
        if (found.size() != 3) {
            state.SkipWithError("the plain reader did not find the last entry");
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Save

void saveHeaderAndQuickNote(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    const auto expectedSize = static_cast<off_t>(notebook(entries).diskText.size());
    for (auto _ : state) {
        const auto start = Clock::now();
        SaveHeaderAndQuickNote();
        setSeconds(state, start);

        if (failedWithMessage(state))
            break;
    }
    // The entry area must have come through whole; the header may differ by a few digits.
    std::ifstream written(dataFilePath(), std::ios::binary | std::ios::ate);
    const auto size = static_cast<off_t>(written.tellg());
    if (size < expectedSize - 16 || size > expectedSize + 16)
        state.SkipWithError("the saved data file lost its entries");
}

bool durableReplace(const std::string& bytes, const std::string& tmpPath, const std::string& path,
                    const std::string& folder)
{
    const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0) {
            ::close(fd);
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmpPath.c_str(), path.c_str()) != 0)
        return false;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    ::fsync(dir);
    ::close(dir);
    return true;
}

void saveWithWriteAndRename(benchmark::State& state, int entries)
{
    // Same folder, so the same file system and the same kind of rename.
    const std::string folder = dataFolder();
    const std::string& bytes = notebook(entries).diskText;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool done = durableReplace(bytes, folder + "baseline.tmp", folder + "baseline.ini", folder);
        setSeconds(state, start);
        if (!done) {
            state.SkipWithError("writing the baseline file failed");
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Registration and the summary

struct Comparison {
    std::string operation;
    std::string measured;
    std::vector<std::string> baselines; // the fastest of them is the baseline
    double target;
};

std::string caseName(const std::string& operation, const std::string& variant, int entries)
{
    return operation + "/" + variant + "/" + std::to_string(entries);
}

std::vector<Comparison> registerBenchmarks()
{
    using Body = void (*)(benchmark::State&, int);
    std::vector<Comparison> comparisons;
    auto add = [](const std::string& name, Body body, int entries) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [body, entries](benchmark::State& state) {
                                         body(state, entries);
                                         state.counters["entries"] = entries;
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    // Each operation right next to its baselines, so that a busy machine hits both alike.
    // Some collators (the "C" locale's) make sort keys that keep letter case apart whatever
    // the collator is told; sorting by them would not be the list's sort, so it is no baseline.
    const QCollator collator = listCollator();
    const bool keysIgnoreCase =
        collator.sortKey(QStringLiteral("a")).compare(collator.sortKey(QStringLiteral("A"))) == 0;
    for (int entries : kSizes) {
        Comparison load{"load", caseName("load", "Form1", entries), {}, 4.0};
        add(load.measured, loadIntoMainWindow, entries);
        if (keysIgnoreCase) {
            load.baselines.push_back(caseName("load", "sort-keys", entries));
            add(load.baselines.back(), sortWithSortKeys, entries);
        }
        load.baselines.push_back(caseName("load", "sort-compare", entries));
        add(load.baselines.back(), sortWithCompare, entries);
        comparisons.push_back(load);
        add(caseName("open", "ReadEntryContents", entries), openLastEntry, entries);
        add(caseName("open", "getline", entries), openWithGetline, entries);
        comparisons.push_back({"open",
                               caseName("open", "ReadEntryContents", entries),
                               {caseName("open", "getline", entries)},
                               3.0});
        add(caseName("save", "SaveHeaderAndQuickNote", entries), saveHeaderAndQuickNote, entries);
        add(caseName("save", "write-fsync-rename", entries), saveWithWriteAndRename, entries);
        comparisons.push_back({"save",
                               caseName("save", "SaveHeaderAndQuickNote", entries),
                               {caseName("save", "write-fsync-rename", entries)},
                               1.5});
    }
    return comparisons;
}

/// The usual console output, plus a table of ratios against the baselines at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter(std::vector<Comparison> comparisons, OutputOptions options)
        : ConsoleReporter(options), m_comparisons(std::move(comparisons))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            m_seconds[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                            static_cast<double>(run.iterations));
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out, "\nCollator locale: %s\n", qPrintable(QLocale().name()));
        std::fprintf(out, "%-34s %12s %-24s %12s %7s %7s  %s\n", "case", "time", "baseline", "baseline time",
                     "ratio", "target", "result");
        for (const Comparison& comparison : m_comparisons) {
            const double measured = median(comparison.measured);
            std::string baselineName;
            double baseline = -1;
            for (const std::string& name : comparison.baselines) {
                const double seconds = median(name);
                if (seconds > 0 && (baseline < 0 || seconds < baseline)) {
                    baseline = seconds;
                    baselineName = name.substr(name.find('/') + 1);
                }
            }
            if (measured < 0 || baseline <= 0)
                continue; // filtered out, or failed (the error is shown above)
            const double ratio = measured / baseline;
            std::fprintf(out, "%-34s %9.3f ms %-24s %9.3f ms %7.2f %6.2fx  %s\n", comparison.measured.c_str(),
                         measured * 1e3, baselineName.c_str(), baseline * 1e3, ratio, comparison.target,
                         ratio <= comparison.target ? "pass" : "FAIL");
        }
        std::fflush(out);
    }

private:
    double median(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        if (it == m_seconds.end() || it->second.empty())
            return -1;
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::vector<Comparison> m_comparisons;
    std::map<std::string, std::vector<double>> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Offscreen has no notification area; the tray icon's complaint about it is noise here.
    qputenv("QT_LOGGING_RULES", "qt.core.qobject.connect=false");
    setUpFolders();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setUpQuietPlatform();

    RatioReporter reporter(registerBenchmarks(), isatty(STDOUT_FILENO)
                                                     ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    delete Form1;
    Form1 = nullptr;
    platform::SetMessageHandler({});
    platform::SetSoundRecorder({});
    platform::SetShellRecorder({});
    delete g_home;
    return 0;
}
