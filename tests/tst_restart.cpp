// The real program through one add, one change and one erase, each followed by its real
// restart: after each, exactly one copy runs, it has loaded the file, and the file holds
// what the user did. The program runs on a private Xvfb display and is driven with xdotool,
// as a user would drive it; the positions to click are taken from the windows themselves.
// An end signal that reaches the program on its way to the restart cancels the restart.
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "store/versions.h"
#include "support/desktopsession.h"
#include "support/testenv.h"
#include "widgets/TFlatButton.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatEdit.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{

const std::string kStartFile = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=40\nMaxiLeft=60\n[Kurznotiz]\n"
                               "keep me\n{----------}\n\n[Books]\nfirst title\n";
// Where the loaded main window stands; a window still at the screen centre has not loaded.
const QPoint kLoadedPlace(60, 40);
constexpr int kWaitMs = 30000;

bool waitUntil(const std::function<bool()>& condition, int ms = kWaitMs)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

/// Where to click, relative to the client area of the window that holds the control.
struct ClickPoints {
    QPoint optionsButton;
    QPoint tab[3];
    QPoint nameField, addContents, addButton;
    QPoint changeList, changeContents, changeButton;
    QPoint eraseList, eraseButton;
};

QPoint centreIn(const QWidget* control, const QWidget* window)
{
    return control->mapTo(window, control->rect().center());
}

/// Takes the click points from the program's own windows, built here in-process.
ClickPoints measureWindows()
{
    ClickPoints points;
    TestEnvironment env;
    env.createMainWindow();
    Form1->show();
    Form3 = new TForm3;
    Form3->show();
    QCoreApplication::processEvents();
    points.optionsButton = centreIn(Form1->FlatButton1, Form1);
    for (int i = 0; i < 3; ++i)
        points.tab[i] = Form3->FlatTabControl1->mapTo(Form3, Form3->FlatTabControl1->TabRect(i).center());
    points.nameField = centreIn(Form3->FlatEdit1, Form3);
    points.addContents = centreIn(Form3->FlatMemo1, Form3);
    points.addButton = centreIn(Form3->FlatButton1, Form3);
    points.changeList = centreIn(Form3->FlatComboBox1, Form3);
    points.changeContents = centreIn(Form3->FlatMemo2, Form3);
    points.changeButton = centreIn(Form3->FlatButton2, Form3);
    points.eraseList = centreIn(Form3->FlatComboBox2, Form3);
    points.eraseButton = centreIn(Form3->FlatButton3, Form3);
    return points;
}

/// The data file as the user sees it: all up to the separator line as it stands, then one
/// line per entry section, its header and its lines without the empty lines that end it.
QString notebookOf(const std::string& file)
{
    const std::string separator = "\n{----------}\n";
    const std::string::size_type end = file.find(separator);
    if (end == std::string::npos)
        return QStringLiteral("(no separator line) ") + QString::fromStdString(file);
    QString result = QString::fromStdString(file.substr(0, end + separator.size()));
    QList<QStringList> sections;
    for (const QString& line : QString::fromStdString(file.substr(end + separator.size())).split('\n')) {
        if (line.size() > 1 && line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            sections.append({line});
        else if (!sections.isEmpty())
            sections.last().append(line);
        else if (!line.isEmpty())
            result += QStringLiteral("(outside any entry) ") + line + QLatin1Char('\n');
    }
    for (QStringList& section : sections) {
        while (section.size() > 1 && section.last().isEmpty())
            section.removeLast();
        result += section.join(QStringLiteral(" / ")) + QLatin1Char('\n');
    }
    return result;
}

/// Where two files part, with a little of each from there: enough to tell a header from an entry.
QString firstDifference(const std::string& actual, const std::string& expected)
{
    const auto [at, _] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t offset = static_cast<std::size_t>(at - actual.begin());
    const std::size_t from = offset < 40 ? 0 : offset - 40;
    return QStringLiteral("the files part at byte %1 of %2 (expected %3)\nkept:     %4\nexpected: %5")
        .arg(offset)
        .arg(actual.size())
        .arg(expected.size())
        .arg(QString::fromStdString(actual.substr(from, 120)).replace(QLatin1Char('\n'), QStringLiteral("|")),
             QString::fromStdString(expected.substr(from, 120))
                 .replace(QLatin1Char('\n'), QStringLiteral("|")));
}

struct Geometry {
    QString window;
    QPoint position;
    QSize size;
};

/// A private X display with the program on it, and everything that runs there ended again.
class Desktop
{
public:
    Desktop()
    {
        m_executable = QFileInfo(qEnvironmentVariable("SCRIVA_EXECUTABLE")).canonicalFilePath();
        m_runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_dataFolder = m_home.filePath(QStringLiteral("data/Velbrook/ScrivaIt/"));
        QDir().mkpath(m_dataFolder);
        m_log = m_home.filePath(QStringLiteral("scriva.log"));
    }

    ~Desktop()
    {
        for (qint64 pid : copies())
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        waitUntil([this] { return copies().isEmpty(); }, 10000);
        for (qint64 pid : copies())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        m_first.waitForFinished(5000);
        reapEndedCopies();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }

    bool startDisplay()
    {
        // -displayfd picks a free display number and reports it on our pipe.
        m_xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                                              "tcp", "-dpi", "96", "-noreset"});
        if (!m_xvfb.waitForStarted(10000))
            return false;
        QByteArray number;
        const QDeadlineTimer deadline(20000);
        while (!number.contains('\n') && !deadline.hasExpired() && m_xvfb.state() == QProcess::Running) {
            m_xvfb.waitForReadyRead(200);
            number += m_xvfb.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return false;
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }

    void writeDataFile(const std::string& memoryText) const
    {
        QFile file(m_dataFolder + QStringLiteral("ScrivaIt.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const std::string disk = toDisk(memoryText);
        file.write(disk.data(), static_cast<qint64>(disk.size()));
    }

    /// The newest kept version of the data file, as it is on disk.
    QByteArray newestVersion() const
    {
        const std::vector<std::string> kept = store::KeptVersions(
            QFile::encodeName(m_dataFolder + QStringLiteral("ScrivaIt.ini")).toStdString());
        QFile file(kept.empty() ? QString() : QFile::decodeName(kept.back().c_str()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::string dataFile() const
    {
        QFile file(m_dataFolder + QStringLiteral("ScrivaIt.ini"));
        if (!file.open(QIODevice::ReadOnly))
            return "(no data file)";
        std::string text = file.readAll().toStdString();
        std::erase(text, '\r');
        return text;
    }

    bool startProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        // One window pixel is one screen pixel, so that the measured click points hold.
        env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        m_first.setProcessEnvironment(env);
        // Files, not pipes: the copies that the restarts start inherit them and may outlive us.
        m_first.setStandardInputFile(QProcess::nullDevice());
        m_first.setStandardOutputFile(m_log, QIODevice::Append);
        m_first.setStandardErrorFile(m_log, QIODevice::Append);
        m_first.start(m_executable, {});
        if (!m_first.waitForStarted(10000))
            return false;
        m_firstPid = m_first.processId();
        return true;
    }

    /// The running copies of the program on this desktop (by executable and runtime folder).
    QList<qint64> copies() const
    {
        const QList<qint64> found = ProgramCopies(m_executable, m_runtime);
        m_seen.unite(QSet<qint64>(found.begin(), found.end()));
        return found;
    }

    /// The copies that restarts started are orphans, which come to this process (the test
    /// makes itself their subreaper); reaping the ended ones leaves no zombies behind.
    void reapEndedCopies()
    {
        for (qint64 pid : std::as_const(m_seen)) {
            if (pid != m_firstPid)
                ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
        }
    }

    /// Runs xdotool on this display: its standard output, or nothing when it failed.
    std::optional<QString> xdotool(const QStringList& args) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), args);
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    /// The one shown window with exactly this title, or an empty text.
    QString window(const QString& title) const
    {
        const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
        const QStringList ids = xdotool({"search", "--onlyvisible", "--name", pattern})
                                    .value_or(QString())
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return ids.size() == 1 ? ids.first().trimmed() : QString();
    }

    Geometry geometry(const QString& window) const
    {
        Geometry result{window, {}, {}};
        const QString shell = xdotool({"getwindowgeometry", "--shell", window}).value_or(QString());
        for (const QString& line : shell.split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
            const int value = line.section(QLatin1Char('='), 1).trimmed().toInt();
            if (key == QLatin1String("X"))
                result.position.setX(value);
            else if (key == QLatin1String("Y"))
                result.position.setY(value);
            else if (key == QLatin1String("WIDTH"))
                result.size.setWidth(value);
            else if (key == QLatin1String("HEIGHT"))
                result.size.setHeight(value);
        }
        return result;
    }

    /// Moves the pointer to `point` of the window's client area and clicks there. (No
    /// "--sync": xdotool waits for ever when the pointer already stands there.)
    bool click(const Geometry& window, const QPoint& point, int button = 1) const
    {
        const QPoint at = window.position + point;
        return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                        QString::number(button)})
            .has_value();
    }

    /// Types the lines, with Enter between them.
    bool type(const QStringList& lines) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0 && !key(QStringLiteral("Return")))
                return false;
            if (!xdotool({"type", "--delay", "20", lines[i]}))
                return false;
        }
        return true;
    }
    bool key(const QString& keys) const { return xdotool({"key", keys}).has_value(); }
    /// How many windows of the copy `pid` are shown; an open drop-down list is one of them.
    int shownWindows(qint64 pid) const
    {
        return int(xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)})
                       .value_or(QString())
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .size());
    }
    QString focusedWindow() const { return xdotool({"getwindowfocus"}).value_or(QString()); }

    QString logTail() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLocal8Bit(file.readAll().right(3000));
    }

    qint64 firstPid() const { return m_firstPid; }

    /// Which file the data file's name stands for now: a replacement gives a new one.
    ino_t dataFileId() const
    {
        struct stat info {
        };
        const QByteArray path = QFile::encodeName(m_dataFolder + QStringLiteral("ScrivaIt.ini"));
        return ::stat(path.constData(), &info) == 0 ? info.st_ino : 0;
    }

private:
    QTemporaryDir m_home;
    QString m_executable;
    QString m_runtime;
    QString m_dataFolder;
    QString m_log;
    QString m_display;
    QProcess m_xvfb;
    QProcess m_first;
    qint64 m_firstPid = 0;
    mutable QSet<qint64> m_seen;
};

/// Whether the process is stopped (by SIGSTOP): the state letter in /proc/<pid>/stat.
bool isStopped(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd >= 0 && stat.mid(nameEnd + 2, 1) == "T";
}

QString describe(const QList<qint64>& pids)
{
    QStringList texts;
    for (qint64 pid : pids)
        texts << QString::number(pid);
    return QStringLiteral("copies running: [") + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

class TestRestart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SCRIVA_EXECUTABLE"))
            QSKIP("SCRIVA_EXECUTABLE does not name the program");
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(
                    qPrintable(QStringLiteral("%1 is not installed (tools/setup.sh installs it)").arg(tool)));
        }
        m_points = measureWindows();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    void addChangeEraseEachRestart()
    {
        Desktop desktop;
        QVERIFY2(desktop.startDisplay(), "Xvfb did not start");
        desktop.writeDataFile(kStartFile);
        QVERIFY(desktop.startProgram());

        qint64 copy = desktop.firstPid();
        Geometry main = waitForLoadedCopy(desktop, -1);
        QVERIFY2(!main.window.isEmpty(), qPrintable(desktop.logTail()));
        QCOMPARE(desktop.copies(), QList<qint64>{copy});
        QCOMPARE(main.size, QSize(248, 248));

        // Add "Letters" with two lines.
        Geometry options = openOptions(desktop, main);
        QVERIFY2(!options.window.isEmpty(), "the options dialog did not come up");
        QVERIFY(desktop.click(options, m_points.nameField));
        QVERIFY(desktop.type({"Letters"}));
        QVERIFY(desktop.click(options, m_points.addContents));
        QVERIFY(desktop.type({"Dear Sir,", "yours"}));
        QVERIFY(desktop.click(options, m_points.addButton));
        main = waitForLoadedCopy(desktop, copy);
        QVERIFY2(!main.window.isEmpty(), qPrintable(describe(desktop.copies()) + desktop.logTail()));
        copy = desktop.copies().value(0);
        QCOMPARE(notebookOf(desktop.dataFile()), notebookOf(kStartFile + "\n[Letters]\nDear Sir,\nyours\n"));

        // Change "Letters": the second name of the list, chosen with the mouse wheel once a click
        // (which opens the list, closed again with Escape) has given the list the focus. A wheel
        // that passes over the list afterwards, with the focus in the contents, changes nothing.
        options = openOptions(desktop, main);
        QVERIFY2(!options.window.isEmpty(), "the options dialog did not come up");
        QVERIFY(desktop.click(options, m_points.tab[1]));
        QVERIFY(focusByItsDropDown(desktop, copy, options, m_points.changeList));
        QVERIFY(desktop.click(options, m_points.changeList, 5));
        QVERIFY(desktop.click(options, m_points.changeList, 5));
        QVERIFY(desktop.click(options, m_points.changeContents));
        QVERIFY(desktop.key(QStringLiteral("ctrl+a")));
        QVERIFY(desktop.type({"Dear Madam,", "regards"}));
        QVERIFY(desktop.click(options, m_points.changeList, 5));
        QVERIFY(desktop.click(options, m_points.changeList, 4));
        QVERIFY(desktop.click(options, m_points.changeList, 4));
        QVERIFY(desktop.click(options, m_points.changeButton));
        main = waitForLoadedCopy(desktop, copy);
        QVERIFY2(!main.window.isEmpty(), qPrintable(describe(desktop.copies()) + desktop.logTail()));
        copy = desktop.copies().value(0);
        QCOMPARE(notebookOf(desktop.dataFile()),
                 notebookOf(kStartFile + "\n[Letters]\nDear Madam,\nregards\n"));

        // Erase "Letters".
        options = openOptions(desktop, main);
        QVERIFY2(!options.window.isEmpty(), "the options dialog did not come up");
        QVERIFY(desktop.click(options, m_points.tab[2]));
        // The wheel turns a list that has the focus: a click opens it, Escape closes it.
        QVERIFY(focusByItsDropDown(desktop, copy, options, m_points.eraseList));
        QVERIFY(desktop.click(options, m_points.eraseList, 5));
        QVERIFY(desktop.click(options, m_points.eraseList, 5));
        QVERIFY(desktop.click(options, m_points.eraseButton));
        main = waitForLoadedCopy(desktop, copy);
        QVERIFY2(!main.window.isEmpty(), qPrintable(describe(desktop.copies()) + desktop.logTail()));
        copy = desktop.copies().value(0);
        QCOMPARE(notebookOf(desktop.dataFile()), notebookOf(kStartFile));
        // The erase can be undone: the state before it outlived the restart's new backup.
        QVERIFY(desktop.newestVersion().contains("[Letters]\r\nDear Madam,\r\nregards\r\n"));

        // An ordinary end after all that: one exit save, nothing else changes.
        ::kill(static_cast<pid_t>(copy), SIGTERM);
        QVERIFY(waitUntil([&] { return desktop.copies().isEmpty(); }));
        QCOMPARE(notebookOf(desktop.dataFile()), notebookOf(kStartFile));
    }

    void endSignalWhileEndingForRestart_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void endSignalWhileEndingForRestart()
    {
        QFETCH(int, signal);
        // Enough entries that each rewrite takes a moment, so the program can be caught
        // between the erase and the start of the new copy.
        std::string entries;
        for (int i = 1; i <= 20000; ++i)
            entries += "\n[n" + std::to_string(100000 + i) + "]\na line of the entry\n";
        const std::string notebook = kStartFile + entries;
        const std::string erased = "\n[n100001]\na line of the entry\n";
        const std::string afterErase = kStartFile + entries.substr(erased.size());

        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            Desktop desktop;
            QVERIFY2(desktop.startDisplay(), "Xvfb did not start");
            desktop.writeDataFile(notebook);
            QVERIFY(desktop.startProgram());
            const qint64 copy = desktop.firstPid();
            const Geometry main = waitForLoadedCopy(desktop, -1);
            QVERIFY2(!main.window.isEmpty(), qPrintable(desktop.logTail()));

            // Erase the second name of the list, "n100001".
            const Geometry options = openOptions(desktop, main);
            QVERIFY2(!options.window.isEmpty(), "the options dialog did not come up");
            QVERIFY(desktop.click(options, m_points.tab[2]));
            // The wheel turns a list that has the focus: a click opens it, Escape closes it.
            QVERIFY(focusByItsDropDown(desktop, copy, options, m_points.eraseList));
            QVERIFY(desktop.click(options, m_points.eraseList, 5));
            QVERIFY(desktop.click(options, m_points.eraseList, 5));
            // The press waits for the program, which is frozen until the watch below runs.
            const ino_t before = desktop.dataFileId();
            ::kill(static_cast<pid_t>(copy), SIGSTOP);
            QVERIFY(waitUntil([&] { return isStopped(copy); }, 10000));
            QVERIFY(desktop.click(options, m_points.eraseButton));
            ::kill(static_cast<pid_t>(copy), SIGCONT);
            // The file is replaced by the erase: the program now runs towards its restart.
            // Frozen there, it gets the signal; caught in time when no new copy runs yet.
            const QDeadlineTimer deadline(kWaitMs);
            while (desktop.dataFileId() == before && !deadline.hasExpired())
                QThread::usleep(100);
            ::kill(static_cast<pid_t>(copy), SIGSTOP);
            const bool stopped = waitUntil([&] { return isStopped(copy); }, 3000);
            caught = stopped && desktop.copies() == QList<qint64>{copy};
            ::kill(static_cast<pid_t>(copy), signal);
            ::kill(static_cast<pid_t>(copy), SIGCONT);
            if (!caught)
                continue;

            // It ends with its exit save, and nothing comes up after it.
            QVERIFY(waitUntil([&] { return !desktop.copies().contains(copy); }));
            QThread::msleep(1000);
            QVERIFY2(desktop.copies().isEmpty(), qPrintable(describe(desktop.copies()) + desktop.logTail()));
            const std::string kept = desktop.dataFile();
            QVERIFY2(kept == afterErase, qPrintable(firstDifference(kept, afterErase)));
        }
        QVERIFY2(caught, "the program was never caught before its new copy started");
    }

private:
    /// Waits until exactly one copy runs, other than `previous`, and its main window shows at
    /// the stored place (the load has run). The window's geometry, or an empty one.
    Geometry waitForLoadedCopy(const Desktop& desktop, qint64 previous)
    {
        Geometry found;
        waitUntil([&] {
            const QList<qint64> copies = desktop.copies();
            if (copies.size() != 1 || copies.first() == previous)
                return false;
            const QString window = desktop.window(QStringLiteral(".Scriva."));
            if (window.isEmpty())
                return false;
            const Geometry geometry = desktop.geometry(window);
            if (geometry.position != kLoadedPlace)
                return false;
            found = geometry;
            return true;
        });
        // Still exactly one a moment later: no second copy came up beside it.
        if (!found.window.isEmpty()) {
            QThread::msleep(300);
            if (desktop.copies().size() != 1)
                return {};
        }
        return found;
    }

    /// Presses "options" in the main window and waits until the dialog has the keyboard.
    Geometry openOptions(const Desktop& desktop, const Geometry& main)
    {
        if (!desktop.click(main, m_points.optionsButton))
            return {};
        QString window;
        if (!waitUntil([&] { return !(window = desktop.window(QStringLiteral("options"))).isEmpty(); }))
            return {};
        const Geometry options = desktop.geometry(window);
        // A press on the active tab changes nothing, but brings the keyboard to the dialog.
        desktop.click(options, m_points.tab[0]);
        if (!waitUntil([&] { return desktop.focusedWindow() == window; }, 10000))
            return {};
        return options;
    }

    /// Gives a list of the dialog the keyboard as a user does: a click opens its drop-down,
    /// Escape closes it. Returns once the drop-down is gone: while it still holds the pointer, a
    /// wheel turned over the list goes to the drop-down and the choice is off by a notch.
    bool focusByItsDropDown(const Desktop& desktop, qint64 copy, const Geometry& dialog, const QPoint& list)
    {
        const int closed = desktop.shownWindows(copy);
        if (!desktop.click(dialog, list) ||
            !waitUntil([&] { return desktop.shownWindows(copy) > closed; }, 10000))
            return false;
        return desktop.key(QStringLiteral("Escape")) &&
               waitUntil([&] { return desktop.shownWindows(copy) == closed; }, 10000);
    }

    ClickPoints m_points;
};

QTEST_MAIN(TestRestart)
#include "tst_restart.moc"
