// Opening a very large entry, until its text is painted in the entry pane: the program, with a
// real click in its list, against a bare text field of the pane's class and settings that is
// handed the same text, already decoded, in one call. Three steps in each process: the first
// open, a click on a small entry, and the large one opened again; peak memory (VmHWM) after
// the first open and after the second.
//
//   large_entry_open [--megabytes M] [--runs R]
//
// Starts itself as a child per run, the program and the bare field in turns, and prints one
// table row per step: median and middle half of each, the ratio and met/MISSED against 1.2x.
#include "loadedwindow.h"
#include "main/u_Scriva.h"
#include "notebook.h"
#include "platform/messagebox.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "spread.h"
#include "store/notestore.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

const char* const kLargeName = "a very large entry";
const char* const kSmallName = "a small entry";
const std::vector<std::string> kSmallLines = {"call the garage", "buy stamps"};

/// About `megabytes` MB of lines as a user pastes them: mostly prose of varied length, some
/// empty lines, some with letters beyond ASCII, now and then one very long line.
std::vector<std::string> largeEntryLines(int megabytes)
{
    static const char* const words[] = {"apple", "birch",  "Grüße", "cedar",  "naïve", "ember", "café",
                                        "fjord", "garden", "€12",   "harbor", "Ærø",   "ink",   "juniper",
                                        "notes", "orbit",  "quill", "Straße", "river", "tulip", "walnut"};
    std::mt19937 random(4711);
    std::vector<std::string> lines;
    std::size_t size = 0;
    while (size < static_cast<std::size_t>(megabytes) * 1000000) {
        std::string line;
        const unsigned kind = random() % 1000;
        const unsigned count = kind == 0 ? 3000 : kind < 30 ? 0 : random() % 16;
        for (unsigned i = 0; i < count; ++i) {
            if (i)
                line += ' ';
            line += words[random() % std::size(words)];
        }
        size += line.size() + 2;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string withCrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

/// What the pane shows of a section written by the program: its lines and the empty line
/// before the next section, as the memo's text.
std::string shownText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text + '\n';
}

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// Whether a widget has painted since the flag was last cleared.
class PaintSeen : public QObject
{
public:
    explicit PaintSeen(QWidget* widget) { widget->installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

/// Processor time of the calling thread: on a loaded machine steadier than the clock.
double threadCpuMilliseconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Step {
    double ms = 0, cpuMs = 0;
};

/// Runs `change`, then the event loop until `paint` saw a paint; the time it took, on the
/// clock and in the window thread's processor time.
template <typename Change> Step untilPainted(PaintSeen& paint, Change change)
{
    QCoreApplication::processEvents();
    paint.seen = false;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMilliseconds();
    change();
    while (!paint.seen)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The paint runs inside processEvents(), so this is after the text was on the screen.
    return {millisecondsSince(start), threadCpuMilliseconds() - cpuStart};
}

struct Steps {
    Step first, away, again;
    long peakFirst = 0, peakAgain = 0;
    bool textRight = true;
};

void printSteps(const Steps& steps)
{
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %ld %ld %d\n", steps.first.ms, steps.away.ms, steps.again.ms,
                steps.first.cpuMs, steps.away.cpuMs, steps.again.cpuMs, steps.peakFirst, steps.peakAgain,
                steps.textRight ? 1 : 0);
}

QString readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::exit(3);
    return QString::fromUtf8(file.readAll());
}

int runProgram(int argc, char** argv, const QString& expectedPath)
{
    QApplication app(argc, argv);
    platform::SetMessageHandler([](const QString& text, bool) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        std::exit(4);
    });
    // The load runs here, once, as the bare field gets its text before its clock starts.
    ShowLoadedWindowStill();

    TFlatListBox* list = Form1->FlatListBox1;
    const auto click = [list](const char* name) {
        const int index = static_cast<int>(list->Items().indexOf(QString::fromUtf8(name)));
        if (index < 0)
            std::exit(5);
        return [list, index] {
            QTest::mouseClick(list, Qt::LeftButton, {}, list->ItemRect(index).center());
        };
    };
    PaintSeen paint(Form1->FlatMemo1->viewport());
    Steps steps;
    steps.first = untilPainted(paint, click(kLargeName));
    steps.peakFirst = peakKilobytes();
    steps.away = untilPainted(paint, click(kSmallName));
    steps.again = untilPainted(paint, click(kLargeName));
    steps.peakAgain = peakKilobytes();
    steps.textRight = Form1->FlatMemo1->Text() == readUtf8(expectedPath);
    printSteps(steps);
    std::fflush(stdout);
    delete Form1;
    Form1 = nullptr;
    return 0;
}

int runBare(int argc, char** argv, const QString& textPath)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(254, 271);
    // The pane's settings: a read-only field without line wrap, of the pane's size.
    auto* field = new QPlainTextEdit(&window);
    field->setGeometry(88, 40, 138, 97);
    field->setReadOnly(true);
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    window.show();
    QCoreApplication::processEvents();
    const QString large = readUtf8(textPath);
    const QString small = QString::fromStdString(shownText(kSmallLines));

    PaintSeen paint(field->viewport());
    Steps steps;
    steps.first = untilPainted(paint, [&] { field->setPlainText(large); });
    steps.peakFirst = peakKilobytes();
    steps.away = untilPainted(paint, [&] { field->setPlainText(small); });
    steps.again = untilPainted(paint, [&] { field->setPlainText(large); });
    steps.peakAgain = peakKilobytes();
    printSteps(steps);
    return 0;
}

/// Runs this program as `kind` in a child, in the given home; its steps, or nothing when it failed.
std::optional<Steps> runChild(const char* self, const char* kind, const std::string& home,
                              const std::string& text)
{
    int pipes[2];
    if (::pipe(pipes) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::dup2(pipes[1], STDOUT_FILENO);
        ::close(pipes[0]);
        ::execl(self, self, "--child", kind, text.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipes[1]);
    std::string output;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(pipes[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Steps steps;
    int textRight = 0;
    std::istringstream in(output);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !(in >> steps.first.ms >> steps.away.ms >> steps.again.ms >> steps.first.cpuMs >> steps.away.cpuMs >>
          steps.again.cpuMs >> steps.peakFirst >> steps.peakAgain >> textRight))
        return std::nullopt;
    steps.textRight = textRight == 1;
    return steps;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && !std::strcmp(argv[1], "--child")) {
        const QString text = QString::fromLocal8Bit(argv[3]);
        return !std::strcmp(argv[2], "scriva") ? runProgram(1, argv, text) : runBare(1, argv, text);
    }
    int megabytes = 100, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--megabytes"))
            megabytes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QTemporaryDir home;
    const std::string root = QFile::encodeName(home.path()).toStdString();
    const std::string folder = root + "/data/Velbrook/ScrivaIt";
    QDir().mkpath(QString::fromStdString(folder));
    QDir().mkpath(QString::fromStdString(root + "/runtime"));
    QFile::setPermissions(QString::fromStdString(root + "/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string textPath = root + "/shown.txt";
    {
        const std::vector<std::string> lines = largeEntryLines(megabytes);
        std::ofstream notebook(folder + "/ScrivaIt.ini", std::ios::binary);
        notebook << GenerateNotebook(1000).diskText << "\r\n[" << kLargeName << "]\r\n"
                 << withCrLf(lines) << "\r\n[" << kSmallName << "]\r\n"
                 << withCrLf(kSmallLines);
        std::ofstream(textPath, std::ios::binary) << shownText(lines);
    }
    // The section index takes no file written within the last moments.
    ::sleep(1);

    std::map<std::string, std::vector<Steps>> results;
    for (int run = 0; run < runs; ++run) {
        const std::array<const char*, 2> order = run % 2 ? std::array<const char*, 2>{"bare", "scriva"}
                                                         : std::array<const char*, 2>{"scriva", "bare"};
        for (const char* kind : order) {
            const auto steps = runChild(argv[0], kind, root, textPath);
            if (!steps) {
                std::printf("| %d MB entry | %s failed | | | | |\n", megabytes, kind);
                return 1;
            }
            results[kind].push_back(*steps);
        }
    }
    bool textRight = true;
    for (const Steps& steps : results["scriva"])
        textRight = textRight && steps.textRight;

    const auto row = [&](const char* step, auto field, const char* unit, bool target) {
        std::vector<double> ours, bare;
        for (const Steps& steps : results["scriva"])
            ours.push_back(static_cast<double>(field(steps)));
        for (const Steps& steps : results["bare"])
            bare.push_back(static_cast<double>(field(steps)));
        const Spread a = SpreadOf(ours), b = SpreadOf(bare);
        const double ratio = a.median / b.median;
        std::printf("| %d MB entry, %s, %s | %zu | %.0f [%.0f-%.0f] | %.0f [%.0f-%.0f] | %.2f | %s |\n",
                    megabytes, step, unit, ours.size(), a.median, a.low, a.high, b.median, b.low, b.high,
                    ratio, target ? (ratio <= 1.2 ? "1.2 met" : "1.2 MISSED") : "none");
    };
    // Every row is an end-to-end figure; the processor-time rows show the same steps where
    // other programs on the machine make the clock's figures spread.
    row(
        "first open", [](const Steps& s) { return s.first.ms; }, "ms", true);
    row(
        "another entry", [](const Steps& s) { return s.away.ms; }, "ms", false);
    row(
        "open again", [](const Steps& s) { return s.again.ms; }, "ms", true);
    row(
        "first open, window thread's processor time", [](const Steps& s) { return s.first.cpuMs; }, "ms",
        true);
    row(
        "another entry, window thread's processor time", [](const Steps& s) { return s.away.cpuMs; }, "ms",
        false);
    row(
        "open again, window thread's processor time", [](const Steps& s) { return s.again.cpuMs; }, "ms",
        true);
    row(
        "peak after first open", [](const Steps& s) { return s.peakFirst / 1024; }, "MB", true);
    row(
        "peak after open again", [](const Steps& s) { return s.peakAgain / 1024; }, "MB", true);
    if (!textRight) {
        std::printf("| %d MB entry | the pane did not show the entry's text | | | | |\n", megabytes);
        return 1;
    }
    return 0;
}
