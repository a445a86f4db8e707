// How long an autosave tick holds up typing with a large quick note: the time the window's
// thread spends in the tick, against one frame (16 ms). The file work runs on the save worker
// and is not counted; the tick is timed right after a key typed into the note. Then the next
// key, typed while that save still runs, from the key press to the note painted with it.
//
//   quicknote_tick [--megabytes M] [--entries N] [--runs R]
//
// Prints two table rows (the tick, the key): median with the middle half, and met/MISSED.
#include "loadedwindow.h"
#include "main/u_Scriva.h"
#include "notebook.h"
#include "platform/messagebox.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "platform/testhooks.h"
#include "store/notestore.h"
#include "widgets/TFlatMemo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

/// A quick note of about `megabytes` MB of typed-looking lines, CR LF as on disk.
std::string quickNote(int megabytes)
{
    std::string note;
    const std::string line = "a line of the quick note, typed on some day of the year 2025\r\n";
    while (note.size() < static_cast<std::size_t>(megabytes) * 1000000)
        note += line;
    return note;
}

/// The notebook's text with the quick note put in front of its separator.
std::string withQuickNote(const std::string& disk, const std::string& note)
{
    const std::string marker = "[Kurznotiz]\r\n";
    const std::size_t at = disk.find(marker);
    const std::size_t separator = disk.find("{----------}");
    if (at == std::string::npos || separator == std::string::npos)
        return disk;
    return disk.substr(0, at + marker.size()) + note + disk.substr(separator);
}

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 10, entries = 1000, runs = 11;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--megabytes"))
            megabytes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--entries"))
            entries = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString folder = home.filePath(QStringLiteral("data/Velbrook/ScrivaIt/"));
    QDir().mkpath(folder);
    {
        std::ofstream out(QFile::encodeName(folder + QStringLiteral("ScrivaIt.ini")).toStdString(),
                          std::ios::binary);
        out << withQuickNote(GenerateNotebook(entries).diskText, quickNote(megabytes));
    }

    QApplication app(argc, argv);
    QStringList messages;
    platform::SetMessageHandler([&messages](const QString& text, bool) { messages.append(text); });
    ShowLoadedWindowStill();
    Form1->FlatMemo2->setFocus();
    Form1->FlatMemo2->moveCursor(QTextCursor::End);

    std::vector<double> ticks, keys;
    const auto timed = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (int run = 0; run < runs + 1; ++run) {
        QTest::keyClick(Form1->FlatMemo2, Qt::Key_A);
        const double tick = timed([] { Form1->Timer3Timer(); });
        const double key = timed([] {
            QTest::keyClick(Form1->FlatMemo2, Qt::Key_B);
            Form1->FlatMemo2->viewport()->repaint();
        });
        WaitForBackgroundSaves();
        if (run > 0) { // the first one warms the caches
            ticks.push_back(tick);
            keys.push_back(key);
        }
    }
    delete Form1;
    Form1 = nullptr;
    const auto printRow = [&](const char* what, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        std::printf("| %s, %d MB quick note, %d entries, %s | %zu | %.1f (%.1f-%.1f) | one frame, 16 ms | "
                    "%.2f | %s%s |\n",
                    what, megabytes, entries, qPrintable(QLocale().name()), n, median, times[n / 4],
                    times[std::min(n - 1, 3 * n / 4)], median / 16.0, median <= 16.0 ? "met" : "MISSED",
                    messages.isEmpty() ? "" : " (a message box came up)");
    };
    printRow("autosave tick", ticks);
    printRow("key typed during the save, to painted", keys);
    return messages.isEmpty() ? 0 : 1;
}
