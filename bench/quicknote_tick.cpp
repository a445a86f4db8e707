// How long an autosave tick holds up typing with a large quick note: the time the window's
// thread spends in the tick, against one frame (16 ms). The file work runs on the save worker
// and is not counted; the tick is timed right after a key typed into the note.
//
//   quicknote_tick [--megabytes M] [--entries N] [--runs R]
//
// Prints one table row: median with the middle half, and met/MISSED.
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

    std::vector<double> ticks;
    for (int run = 0; run < runs + 1; ++run) {
        QTest::keyClick(Form1->FlatMemo2, Qt::Key_A);
        const auto start = std::chrono::steady_clock::now();
        Form1->Timer3Timer();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        WaitForBackgroundSaves();
        if (run > 0) // the first one warms the caches
            ticks.push_back(ms);
    }
    delete Form1;
    Form1 = nullptr;
    std::sort(ticks.begin(), ticks.end());
    const std::size_t n = ticks.size();
    const double median = n % 2 ? ticks[n / 2] : (ticks[n / 2 - 1] + ticks[n / 2]) / 2;
    std::printf(
        "| autosave tick, %d MB quick note, %d entries, %s | %zu | %.1f (%.1f-%.1f) | one frame, 16 ms | "
        "%.2f | %s%s |\n",
        megabytes, entries, qPrintable(QLocale().name()), n, median, ticks[n / 4],
        ticks[std::min(n - 1, 3 * n / 4)], median / 16.0, median <= 16.0 ? "met" : "MISSED",
        messages.isEmpty() ? "" : " (a message box came up)");
    return messages.isEmpty() ? 0 : 1;
}
