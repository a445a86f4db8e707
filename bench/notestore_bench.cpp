// Speed of what the user waits for in the note store and the options dialog, on generated
// notebooks (notebook.h), each next to a baseline that does the same work at its fastest:
//
//   load      LoadNotes into the shown main window, list painted  vs  sorting the same names by
//                                                                     precomputed collation keys
//   open      ReadEntryContents of an entry (index up to date)    vs  reading just that section's
//                                                                     bytes; and vs the same at 1,000
//   reopen    the first open after the data file changed (the whole file is read again)
//   keys      holding Down for a second: from the release until the window is idle
//   dropdown  filling the "change an entry" list and opening it    vs  the same at 1,000 entries
//   save      SaveHeaderAndQuickNote (exit save, mode switch)      vs  writing the same bytes
//                                                                     (1 MiB a call, write-back
//                                                                     started every 2 MiB),
//                                                                     fsync, rename
//   autosave  the longest time the window goes without painting     vs  the same loop with no
//             from an autosave tick until the save is on the disk       save (target: 50 ms)
//
//   notestore_bench [--sizes=1000,100000] [--session] [Google Benchmark options]
//
// With --session, instead of the cases above: an open at each moment of a session against
// the same at 1,000 entries (right after the load, right after an autosave, right after the
// program took in another program's change; and a click that lands before it noticed that
// change, or as it starts to take it in), an exit save that changes nothing against
// writing the file anew (the save must also leave the data file as it was), and the longest
// time the window goes without painting while it takes in another program's change (their
// quick note, or one entry added) against the same loop with nothing to take in (target: one
// frame, 16 ms).
//
// Every case runs once per repetition; run it with --benchmark_repetitions=N and
// --benchmark_enable_random_interleaving=true, as bench/run.sh does, and the table at the end
// gives medians with the spread of the middle half. The data home is a temporary folder
// (under $TMPDIR); the collator follows the user's locale as the list does.
#include "editor/u_ScrivaEinst.h"
#include "keyedsort.h"
#include "main/u_Scriva.h"
#include "notebook.h"
#include "platform/messagebox.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "store/notestore.h"
#include "store/outsidechange.h"
#include "store/sectionindex.h"
#include "store/storeaccess.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::vector<int> g_sizes = {1'000, 100'000};
constexpr int kSmall = 1'000;

const Notebook& notebook(int entries)
{
    static std::map<int, Notebook> made;
    auto it = made.find(entries);
    if (it == made.end())
        it = made.emplace(entries, GenerateNotebook(entries)).first;
    return it->second;
}

QString fromBytes(const std::string& bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

/// An hour old: a file the user wrote earlier, which the section index may serve.
void settle(const std::string& path)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void paintNow()
{
    QCoreApplication::processEvents();
    if (Form1)
        Form1->repaint();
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
        settle(dataFilePath());
        delete Form1;
        ResetScrivaUnitState();
        Form1 = new TForm1;
        Form1->Timer1->stop();
        Form1->Timer3->stop();
        Form1->show();
        paintNow();
        if (load)
            LoadNotes();
    }
    ~MainWindow()
    {
        delete Form3;
        Form3 = nullptr;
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

double threadProcessorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// The processor time of the timed part alone, in ms, as the counter "timed_cpu_ms": the
/// library's CPU column also counts the settling of the disk before it, whose sync swings
/// far more than a save's own work. The disk's waits are not in it; the kernel's work is.
void setProcessorTime(benchmark::State& state, double startSeconds)
{
    state.counters["timed_cpu_ms"] = (threadProcessorSeconds() - startSeconds) * 1e3;
}

// ---------------------------------------------------------------------------------------
// Load

void loadIntoMainWindow(benchmark::State& state, int entries)
{
    MainWindow window(entries, false);
    for (auto _ : state) {
        const auto start = Clock::now();
        LoadNotes();
        Form1->repaint();
        setSeconds(state, start);

        if (failedWithMessage(state))
            break;
        if (Form1->FlatListBox1->Count() != entries) {
            state.SkipWithError("the list does not hold every name");
            break;
        }
        Form1->FlatListBox1->Clear();
        EntryCount = 0;
    }
}

void sortByCollationKeys(benchmark::State& state, int entries)
{
    QStringList names;
    for (const std::string& name : notebook(entries).names)
        names.append(fromBytes(name));
    for (auto _ : state) {
        const auto start = Clock::now();
        const QStringList sorted = SortedByCollationKeys(names);
        benchmark::DoNotOptimize(sorted.data());
        setSeconds(state, start);
    }
}

void buildSectionIndex(benchmark::State& state, int entries)
{
    MainWindow window(entries, false);
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool built = store::DataFileSectionIndex().Build(dataFilePath());
        setSeconds(state, start);
        if (!built) {
            state.SkipWithError("the index was not built");
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Open an entry

/// The entry in the middle of the file: the one whose name sorts last is just as far.
int openedEntry(int entries)
{
    return entries / 2;
}

bool showsEntry(int entries)
{
    const QStringList shown = Form1->FlatMemo1->Lines();
    const std::string& name = notebook(entries).names[static_cast<std::size_t>(openedEntry(entries))];
    return Form1->Label1->text() == fromBytes(name) && shown.size() >= 3;
}

void openEntry(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    const QString name = fromBytes(notebook(entries).names[static_cast<std::size_t>(openedEntry(entries))]);
    for (auto _ : state) {
        const auto start = Clock::now();
        ReadEntryContents(name, Form1->FlatMemo1, Form1->Label1);
        Form1->repaint();
        setSeconds(state, start);
        if (failedWithMessage(state))
            break;
        if (!showsEntry(entries)) {
            state.SkipWithError("the pane does not show the entry");
            break;
        }
        Form1->FlatMemo1->Clear();
    }
}

void reopenAfterChange(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    const QString name = fromBytes(notebook(entries).names[static_cast<std::size_t>(openedEntry(entries))]);
    int round = 0;
    for (auto _ : state) {
        // Another program touched the file: the index no longer answers.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200 - ++round, 0}};
        ::utimensat(AT_FDCWD, dataFilePath().c_str(), times, 0);
        const auto start = Clock::now();
        ReadEntryContents(name, Form1->FlatMemo1, Form1->Label1);
        Form1->repaint();
        setSeconds(state, start);
        if (failedWithMessage(state) || !showsEntry(entries)) {
            state.SkipWithError("the pane does not show the entry");
            break;
        }
    }
}

/// Where the section of the entry starts in the file and how long it is.
std::pair<off_t, std::size_t> sectionOf(int entries)
{
    const std::string& text = notebook(entries).diskText;
    const std::string header =
        "\r\n[" + notebook(entries).names[static_cast<std::size_t>(openedEntry(entries))] + "]\r\n";
    const std::size_t start = text.find(header) + 2;
    std::size_t end = text.find("\r\n[", start + header.size() - 2);
    if (end == std::string::npos)
        end = text.size();
    return {static_cast<off_t>(start), end - start};
}

void readSectionBytes(benchmark::State& state, int entries)
{
    const std::string path = dataFilePath();
    writeFile(path, notebook(entries).diskText);
    const auto [offset, size] = sectionOf(entries);
    std::string bytes(size, '\0');
    for (auto _ : state) {
        const auto start = Clock::now();
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const ssize_t got = ::pread(fd, bytes.data(), size, offset);
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
        setSeconds(state, start);
        if (got != static_cast<ssize_t>(size)) {
            state.SkipWithError("reading the section failed");
            break;
        }
    }
}

/// Holds Down for a second with the keyboard's repeat (30 a second) on the main list, from
/// another thread as the window system would, and times from the release until every key
/// has been handled.
void holdDown(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    Form1->FlatListBox1->SetItemIndex(0);
    Form1->FlatListBox1->setFocus();
    for (auto _ : state) {
        std::atomic<bool> released{false};
        Clock::time_point releasedAt;
        std::thread keyboard([&] {
            const auto until = Clock::now() + std::chrono::seconds(1);
            while (Clock::now() < until) {
                QCoreApplication::postEvent(Form1->FlatListBox1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down,
                                                                               Qt::NoModifier, {}, true));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
            QCoreApplication::postEvent(Form1->FlatListBox1,
                                        new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
            releasedAt = Clock::now();
            released = true;
        });
        while (!released)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        keyboard.join();
        QCoreApplication::processEvents();
        Form1->repaint();
        setSeconds(state, releasedAt);
        if (failedWithMessage(state) || Form1->FlatListBox1->ItemIndex() < 20) {
            state.SkipWithError("the keys did not move the selection");
            break;
        }
        Form1->FlatListBox1->SetItemIndex(0);
    }
}

// ---------------------------------------------------------------------------------------
// The options dialog's drop-down

void fillAndOpenDropDown(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    Form3 = new TForm3;
    Form3->show();
    for (auto _ : state) {
        const auto start = Clock::now();
        Form3->FlatTabControl1->SetTabIndex(1);
        Form3->FlatTabControl1TabChanged();
        Form3->FlatComboBox1->showPopup();
        QWidget* dropDown = QApplication::activePopupWidget();
        if (!dropDown) {
            state.SkipWithError("the drop-down did not open");
            break;
        }
        dropDown->repaint();
        setSeconds(state, start);
        Form3->FlatComboBox1->hidePopup();
        if (Form3->FlatComboBox1->count() != entries) {
            state.SkipWithError("the drop-down does not hold every name");
            break;
        }
        Form3->FlatTabControl1->SetTabIndex(0);
        Form3->FlatTabControl1TabChanged();
        QCoreApplication::processEvents();
    }
}

// ---------------------------------------------------------------------------------------
// Save

/// The entry area of the data file must have come through a save whole.
void checkEntriesKept(benchmark::State& state, int entries)
{
    std::ifstream written(dataFilePath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    const std::string& original = notebook(entries).diskText;
    const std::string_view separator = "{----------}\r\n";
    const std::size_t at = bytes.find(separator);
    if (at == std::string::npos ||
        std::string_view(bytes).substr(at) != std::string_view(original).substr(original.find(separator)))
        state.SkipWithError("the saved data file lost its entries");
}

/// Lets the window's start-up backup finish (after a case of another size it writes a new one)
/// and writes back whatever earlier work left for the disk (that backup, the last case's
/// files), so that each timed save, the program's and the baseline's, starts on a settled disk.
void settleDisk()
{
    WaitForBackgroundSaves();
    ::sync();
}

/// The save the window waits for: the exit save, a mode switch.
void saveHeaderAndQuickNote(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    // Each round types something new: the library's iterations() stands still inside the loop,
    // and a save of what the file already holds writes nothing.
    int round = 0;
    for (auto _ : state) {
        Form1->FlatMemo2->SetLines({QStringLiteral("typed %1").arg(++round)});
        settleDisk();
        const double processorStart = threadProcessorSeconds();
        const auto start = Clock::now();
        SaveHeaderAndQuickNote();
        setSeconds(state, start);
        setProcessorTime(state, processorStart);
        if (failedWithMessage(state))
            break;
    }
    checkEntriesKept(state, entries);
}

/// The longest time the window's event loop goes without painting, from an autosave tick
/// while the user types until that save is on the disk. Without a save (`tick` false) the
/// same loop gives the idle figure.
void longestPaintGap(benchmark::State& state, int entries, bool tick)
{
    MainWindow window(entries, true);
    // Each round types something new: the library's iterations() stands still inside the loop,
    // and a save of what the file already holds writes nothing.
    int round = 0;
    for (auto _ : state) {
        Form1->FlatMemo2->SetLines({QStringLiteral("typed %1").arg(++round)});
        std::atomic<bool> written{false};
        auto last = Clock::now();
        const auto end = last + std::chrono::milliseconds(300);
        Clock::duration longest{};
        if (tick)
            Form1->Timer3Timer();
        // Saves run in order, so this job runs once the autosave is finished.
        store::QueueBackgroundSave([&written] { written = true; });
        while (!written || Clock::now() < end) {
            paintNow();
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        }
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
        if (failedWithMessage(state))
            break;
    }
    WaitForBackgroundSaves();
    checkEntriesKept(state, entries);
}

void autosavePaintGap(benchmark::State& state, int entries)
{
    longestPaintGap(state, entries, true);
}

void idlePaintGap(benchmark::State& state, int entries)
{
    longestPaintGap(state, entries, false);
}

bool durableReplace(const std::string& bytes, const std::string& tmpPath, const std::string& path,
                    const std::string& folder)
{
    const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The fastest durable write measured here: 1 MiB a call (a file written in calls of 4 MiB
    // or more took up to three times as long after the window's large load), and the disk asked
    // to start on each 2 MiB as soon as it is written, so that the fsync finds most of it done.
    constexpr std::size_t kWriteSize = std::size_t(1) << 20;
    constexpr std::size_t kWriteBackStep = std::size_t(2) << 20;
    std::size_t done = 0;
    std::size_t writtenBack = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, std::min(kWriteSize, bytes.size() - done));
        if (written <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(written);
        if (done - writtenBack >= kWriteBackStep) {
            ::sync_file_range(fd, static_cast<off_t>(writtenBack), static_cast<off_t>(done - writtenBack),
                              SYNC_FILE_RANGE_WRITE);
            writtenBack = done;
        }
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
    // The same window open beside it, and the same file replaced: the data file the window
    // has loaded, indexed and backed up, with memory in the state the program's save finds
    // it in. Freeing the old file is part of the rename, so a file of another size or history
    // would make the baseline cheaper or dearer than the save it stands for.
    MainWindow window(entries, true);
    const std::string folder = dataFolder();
    const std::string& bytes = notebook(entries).diskText;
    for (auto _ : state) {
        settleDisk();
        const double processorStart = threadProcessorSeconds();
        const auto start = Clock::now();
        const bool done = durableReplace(bytes, folder + "baseline.tmp", dataFilePath(), folder);
        setSeconds(state, start);
        setProcessorTime(state, processorStart);
        if (!done) {
            state.SkipWithError("writing the baseline file failed");
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// A session's moments

/// Opens the middle entry and times it to the painted pane.
bool timeOpen(benchmark::State& state, int entries)
{
    const QString name = fromBytes(notebook(entries).names[static_cast<std::size_t>(openedEntry(entries))]);
    Form1->FlatMemo1->Clear();
    const auto start = Clock::now();
    ReadEntryContents(name, Form1->FlatMemo1, Form1->Label1);
    Form1->repaint();
    setSeconds(state, start);
    if (failedWithMessage(state))
        return false;
    if (!showsEntry(entries)) {
        state.SkipWithError("the pane does not show the entry");
        return false;
    }
    return true;
}

/// The first click after the list appears, the file written just before the start (a
/// restart after an entry was changed): a fresh window and load each time.
void openRightAfterLoad(benchmark::State& state, int entries)
{
    for (auto _ : state) {
        MainWindow window(entries, false);
        writeFile(dataFilePath(), notebook(entries).diskText);
        LoadNotes();
        if (!timeOpen(state, entries))
            break;
    }
}

/// The first click after an autosave, which replaced the file on the save worker.
void openRightAfterAutosave(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    // Each round types something new: the library's iterations() stands still inside the loop,
    // and a save of what the file already holds writes nothing.
    int round = 0;
    for (auto _ : state) {
        Form1->FlatMemo2->SetLines({QStringLiteral("typed %1").arg(++round)});
        SaveHeaderAndQuickNoteInBackground();
        WaitForBackgroundSaves();
        if (!timeOpen(state, entries))
            break;
    }
}

/// What a sync tool does with another machine's change: that machine's quick note over the same
/// entries, in a new file renamed over the data file. `round` makes each write a change.
void writeAsAnotherProgram(int entries, std::int64_t round)
{
    const std::string& text = notebook(entries).diskText;
    const std::string quickNote = "[Kurznotiz]\r\n";
    const std::size_t head = text.find(quickNote) + quickNote.size();
    const std::size_t area = text.find("{----------}\r\n", head);
    const std::string temporary = dataFolder() + "ScrivaIt.ini.syncing";
    writeFile(temporary,
              text.substr(0, head) + "theirs " + std::to_string(round) + "\r\n" + text.substr(area));
    ::rename(temporary.c_str(), dataFilePath().c_str());
}

/// Whether the window shows the quick note of writeAsAnotherProgram(round).
bool showsTheirQuickNote(std::int64_t round)
{
    return Form1->FlatMemo2->toPlainText().section(QLatin1Char('\n'), 0, 0) ==
           QStringLiteral("theirs %1").arg(round);
}

/// Runs the event loop until the watch has taken in writeAsAnotherProgram(round).
bool takenIn(std::int64_t round)
{
    const auto waited = Clock::now();
    while (!showsTheirQuickNote(round) && Clock::now() - waited < std::chrono::minutes(10))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return showsTheirQuickNote(round);
}

/// A click after another program changed the file, the watch on: `beforeNoticed`, at once, before
/// the program noticed the change (the open cannot trust the index and streams the file);
/// otherwise once the event loop has run, as it does between a user's clicks, until the window
/// shows the other program's quick note. Each change is taken in before the next round.
void openAroundOutsideChange(benchmark::State& state, int entries, bool beforeNoticed)
{
    MainWindow window(entries, true);
    WatchDataFile(Form1);
    // Each round another change: the state's iteration count does not move inside the loop.
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        writeAsAnotherProgram(entries, round);
        if (beforeNoticed && !timeOpen(state, entries))
            break;
        if (!takenIn(round)) {
            state.SkipWithError("the change was not taken in");
            break;
        }
        if (!beforeNoticed && !timeOpen(state, entries))
            break;
    }
}

void openRightAfterOutsideChange(benchmark::State& state, int entries)
{
    openAroundOutsideChange(state, entries, false);
}

void openBeforeOutsideChangeNoticed(benchmark::State& state, int entries)
{
    openAroundOutsideChange(state, entries, true);
}

/// A click that lands as the program starts to take the change in: the save worker reads the
/// other program's file while the window stays free. Clocked from the click to the painted pane,
/// the take-in still running (the window takes its result in only from the event loop, which
/// runs after the click); then the take-in is waited for before the next round.
void openDuringOutsideChangeTakeIn(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    // Each round another change: the state's iteration count does not move inside the loop.
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        writeAsAnotherProgram(entries, round);
        StartTakingInOutsideChange();
        if (!timeOpen(state, entries))
            break;
        if (!OutsideChangeBeingTakenIn()) {
            state.SkipWithError("the take-in did not run beside the click");
            break;
        }
        if (!takenIn(round)) {
            state.SkipWithError("the change was not taken in");
            break;
        }
    }
}

/// The other program's change that a take-in brings in: their quick note alone (a sync tool
/// carrying another machine's typing), or one entry more, the quick note as it was.
enum class OutsideChange { QuickNote, EntryAdded, None };

/// writeAsAnotherProgram(), or the notebook with the entries "~ added 1" to "~ added `round`"
/// at its end: each round's file adds one to the one before, so no entry goes missing.
void writeOutsideChange(int entries, std::int64_t round, OutsideChange change)
{
    if (change == OutsideChange::QuickNote) {
        writeAsAnotherProgram(entries, round);
        return;
    }
    std::string text = notebook(entries).diskText;
    for (std::int64_t added = 1; added <= round; ++added)
        text += "\r\n[~ added " + std::to_string(added) + "]\r\nwritten elsewhere\r\n";
    const std::string temporary = dataFolder() + "ScrivaIt.ini.syncing";
    writeFile(temporary, text);
    ::rename(temporary.c_str(), dataFilePath().c_str());
}

bool showsOutsideChange(int entries, std::int64_t round, OutsideChange change)
{
    return change == OutsideChange::QuickNote ? showsTheirQuickNote(round)
                                              : Form1->FlatListBox1->Count() == entries + round;
}

/// The longest time the window's event loop goes without painting while it takes in another
/// program's change: from the start of the take-in (as the watch starts it) until the window
/// shows the change, and at least 300 ms. With OutsideChange::None the same loop with nothing
/// to take in gives the idle figure.
void takeInPaintGap(benchmark::State& state, int entries, OutsideChange change)
{
    MainWindow window(entries, true);
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        if (change != OutsideChange::None) {
            writeOutsideChange(entries, round, change);
            StartTakingInOutsideChange();
        }
        auto last = Clock::now();
        const auto end = last + std::chrono::milliseconds(300);
        const auto giveUp = last + std::chrono::minutes(10);
        Clock::duration longest{};
        while ((change != OutsideChange::None && !showsOutsideChange(entries, round, change)) ||
               Clock::now() < end) {
            paintNow();
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
            if (now > giveUp)
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
        if (failedWithMessage(state))
            break;
        if (change != OutsideChange::None && !showsOutsideChange(entries, round, change)) {
            state.SkipWithError("the change was not taken in");
            break;
        }
        // What the take-in left to the worker (the version it keeps) is not the next round's.
        WaitForBackgroundSaves();
    }
}

void takeInQuickNotePaintGap(benchmark::State& state, int entries)
{
    takeInPaintGap(state, entries, OutsideChange::QuickNote);
}

void takeInEntryAddedPaintGap(benchmark::State& state, int entries)
{
    takeInPaintGap(state, entries, OutsideChange::EntryAdded);
}

void takeInIdlePaintGap(benchmark::State& state, int entries)
{
    takeInPaintGap(state, entries, OutsideChange::None);
}

ino_t inodeOf(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

/// The exit save of a session in which nothing changed since the last save.
void untouchedExitSave(benchmark::State& state, int entries)
{
    MainWindow window(entries, true);
    // The window's own positions once: from then on the file holds what the window shows.
    SaveHeaderAndQuickNote();
    for (auto _ : state) {
        const ino_t before = inodeOf(dataFilePath());
        settleDisk();
        const auto start = Clock::now();
        SaveHeaderAndQuickNote();
        setSeconds(state, start);
        if (failedWithMessage(state))
            break;
        if (inodeOf(dataFilePath()) != before) {
            state.SkipWithError("a save that changed nothing replaced the data file");
            break;
        }
    }
    checkEntriesKept(state, entries);
}

// ---------------------------------------------------------------------------------------
// Registration and the table

struct Comparison {
    std::string operation;
    int entries;
    std::string measured;
    std::string baseline;
    double target;      // 0: no target
    double limitMs = 0; // an absolute limit on the measured median instead, 0: none
};

std::string caseName(const std::string& operation, const std::string& variant, int entries)
{
    return operation + "/" + variant + "/" + std::to_string(entries);
}

using Body = void (*)(benchmark::State&, int);

benchmark::internal::Benchmark* addCase(const std::string& name, Body body, int entries, int iterations)
{
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [body, entries](benchmark::State& state) { body(state, entries); })
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
}

std::vector<int> sizesWithSmall()
{
    std::vector<int> sizes = g_sizes;
    if (std::find(sizes.begin(), sizes.end(), kSmall) == sizes.end())
        sizes.insert(sizes.begin(), kSmall);
    return sizes;
}

/// The opens at each moment of a session, each against the same at 1,000 entries, and the
/// exit save that has nothing to change.
std::vector<Comparison> registerSessionBenchmarks()
{
    std::vector<Comparison> comparisons;
    const std::pair<const char*, Body> moments[] = {
        {"after-load", openRightAfterLoad},
        {"after-autosave", openRightAfterAutosave},
        {"after-outside-change", openRightAfterOutsideChange},
        {"before-outside-change-noticed", openBeforeOutsideChangeNoticed},
        {"during-outside-change-take-in", openDuringOutsideChangeTakeIn}};
    for (int n : sizesWithSmall()) {
        for (const auto& [moment, body] : moments) {
            addCase(caseName("session-open", moment, n), body, n, body == openRightAfterLoad ? 1 : 5);
            if (n != kSmall)
                comparisons.push_back({std::string("open right ") + moment + ", against 1,000 entries", n,
                                       caseName("session-open", moment, n),
                                       caseName("session-open", moment, kSmall), 1.5});
        }
        for (const auto& [variant, body] :
             {std::pair<const char*, Body>{"untouched-exit-save", untouchedExitSave},
              {"write-fsync-rename", saveWithWriteAndRename}})
            addCase(caseName("session-save", variant, n), body, n, 1)->Repetitions(5);
        comparisons.push_back({"exit save, nothing changed (file kept)", n,
                               caseName("session-save", "untouched-exit-save", n),
                               caseName("session-save", "write-fsync-rename", n), 1.0});

        // Within one frame, as typing at an autosave tick.
        addCase(caseName("take-in", "idle-paint-gap", n), takeInIdlePaintGap, n, 1);
        for (const auto& [variant, what, body] :
             {std::tuple<const char*, const char*, Body>{"their-quick-note", "their quick note",
                                                         takeInQuickNotePaintGap},
              {"one-entry-added", "one entry added", takeInEntryAddedPaintGap}}) {
            addCase(caseName("take-in", variant, n), body, n, 1);
            comparisons.push_back(
                {std::string("take-in of another program's change (") + what + "): longest window-thread gap",
                 n, caseName("take-in", variant, n), caseName("take-in", "idle-paint-gap", n), 0, 16});
        }
    }
    return comparisons;
}

std::vector<Comparison> registerBenchmarks()
{
    std::vector<Comparison> comparisons;
    const auto add = addCase;
    for (int n : sizesWithSmall()) {
        add(caseName("load", "LoadNotes", n), loadIntoMainWindow, n, 1);
        add(caseName("load", "collation-key-sort", n), sortByCollationKeys, n, 1);
        // The load's target is set for large notebooks, where the sort is most of the work; a
        // small one's load is mostly the window's own fixed cost.
        comparisons.push_back({"load", n, caseName("load", "LoadNotes", n),
                               caseName("load", "collation-key-sort", n), n >= 100000 ? 2.0 : 0});
        add(caseName("index", "build", n), buildSectionIndex, n, 1);
        comparisons.push_back({"section index after the load", n, caseName("index", "build", n), "", 0});

        add(caseName("open", "ReadEntryContents", n), openEntry, n, 50);
        add(caseName("open", "read-section", n), readSectionBytes, n, 50);
        comparisons.push_back(
            {"open", n, caseName("open", "ReadEntryContents", n), caseName("open", "read-section", n), 0});
        if (n != kSmall)
            comparisons.push_back({"open, against 1,000 entries", n, caseName("open", "ReadEntryContents", n),
                                   caseName("open", "ReadEntryContents", kSmall), 1.5});
        add(caseName("reopen", "after-change", n), reopenAfterChange, n, 1);
        comparisons.push_back(
            {"open after the file changed", n, caseName("reopen", "after-change", n), "", 0});
        add(caseName("keys", "idle-after-release", n), holdDown, n, 1);
        comparisons.push_back(
            {"Down held 1 s: release to idle", n, caseName("keys", "idle-after-release", n), "", 0});

        add(caseName("dropdown", "fill-and-open", n), fillAndOpenDropDown, n, 1);
        if (n != kSmall)
            comparisons.push_back({"drop-down, against 1,000 entries", n,
                                   caseName("dropdown", "fill-and-open", n),
                                   caseName("dropdown", "fill-and-open", kSmall), 1.5});

        // A save's time varies from one run to the next: its fsync on a busy disk, and, right
        // after the window's large load, writes made in large calls (see durableReplace). The
        // saves run more often than the rest so that their medians hold still.
        const std::pair<const char*, Body> saves[] = {{"SaveHeaderAndQuickNote", saveHeaderAndQuickNote},
                                                      {"write-fsync-rename", saveWithWriteAndRename}};
        for (const auto& [variant, body] : saves) {
            benchmark::internal::Benchmark* save = add(caseName("save", variant, n), body, n, 1);
            save->Repetitions(15);
        }
        comparisons.push_back({"save (exit, mode switch)", n, caseName("save", "SaveHeaderAndQuickNote", n),
                               caseName("save", "write-fsync-rename", n), 1.2});
        add(caseName("autosave", "longest-paint-gap", n), autosavePaintGap, n, 1);
        add(caseName("autosave", "idle-paint-gap", n), idlePaintGap, n, 1);
        comparisons.push_back({"autosave while typing: longest paint gap", n,
                               caseName("autosave", "longest-paint-gap", n),
                               caseName("autosave", "idle-paint-gap", n), 0, 50});
    }
    return comparisons;
}

struct Spread {
    double median = -1, low = 0, high = 0;
};

/// The usual console output, then the table of medians and ratios.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    TableReporter(std::vector<Comparison> comparisons, OutputOptions options)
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
        std::printf("\nCollator locale: %s; ms, median (middle half)\n\n", qPrintable(QLocale().name()));
        std::printf("| operation | entries | time | baseline | baseline time | ratio | target |\n");
        std::printf("| --- | ---: | ---: | --- | ---: | ---: | ---: |\n");
        for (const Comparison& c : m_comparisons) {
            const Spread measured = spread(c.measured);
            if (measured.median < 0)
                continue;
            std::printf("| %s | %d | %.3f (%.3f-%.3f) |", c.operation.c_str(), c.entries,
                        measured.median * 1e3, measured.low * 1e3, measured.high * 1e3);
            const Spread baseline = spread(c.baseline);
            if (c.baseline.empty() || baseline.median <= 0) {
                std::printf(" | | | |\n");
                continue;
            }
            const double ratio = measured.median / baseline.median;
            std::string target;
            if (c.target > 0)
                target = std::to_string(c.target).substr(0, 4) + (ratio <= c.target ? " met" : " MISSED");
            else if (c.limitMs > 0)
                target = "<= " + std::to_string(static_cast<int>(c.limitMs)) + " ms" +
                         (measured.median * 1e3 <= c.limitMs ? " met" : " MISSED");
            std::printf(" %s | %.3f (%.3f-%.3f) | %.2f | %s |\n", c.baseline.c_str(), baseline.median * 1e3,
                        baseline.low * 1e3, baseline.high * 1e3, ratio, target.c_str());
        }
        std::fflush(stdout);
    }

private:
    Spread spread(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        if (it == m_seconds.end() || it->second.empty())
            return {};
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return {median, values[n / 4], values[std::min(n - 1, (3 * n) / 4)]};
    }

    std::vector<Comparison> m_comparisons;
    std::map<std::string, std::vector<double>> m_seconds;
};

bool g_session = false;

/// Takes --sizes=A,B,... and --session out of the arguments.
void takeSizes(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--session") {
            g_session = true;
        } else if (argument.rfind("--sizes=", 0) == 0) {
            g_sizes.clear();
            std::size_t at = 8;
            while (at < argument.size()) {
                std::size_t comma = argument.find(',', at);
                if (comma == std::string::npos)
                    comma = argument.size();
                g_sizes.push_back(std::stoi(argument.substr(at, comma - at)));
                at = comma + 1;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Offscreen has no notification area; the tray icon's complaint about it is noise here.
    qputenv("QT_LOGGING_RULES", "qt.core.qobject.connect=false");
    takeSizes(argc, argv);
    setUpFolders();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setUpQuietPlatform();

    TableReporter reporter(g_session ? registerSessionBenchmarks() : registerBenchmarks(),
                           isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    delete Form3;
    Form3 = nullptr;
    delete Form1;
    Form1 = nullptr;
    platform::SetMessageHandler({});
    platform::SetSoundRecorder({});
    platform::SetShellRecorder({});
    delete g_home;
    return 0;
}
