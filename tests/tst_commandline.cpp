// The program started from a terminal: its options, its refusals and its answer when no
// display can be opened, each without touching the notes; and Qt's own options still work.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace
{

// Compared byte for byte after each run of answersAndEnds(), so even a save that changed only the
// CR LF line ends would show.
const QByteArray kDataFile = "MiniGesetzt=0\r\nMiniTop=10\r\nMiniLeft=20\r\nMaxiTop=30\r\nMaxiLeft=40\r\n"
                             "[Kurznotiz]\r\nnote\r\n{----------}\r\n\r\n[Alpha]\r\nline\r\n";

/// A user's folders with a data file in them, and a terminal with no display at all: a run
/// that tried to open a window could only fail.
struct Terminal {
    // Declared before the process, so destroyed after it: the folder is removed only once nothing
    // runs in it.
    QTemporaryDir home;
    QProcess process;

    Terminal()
    {
        QDir(home.path()).mkpath(QStringLiteral("data/Velbrook/ScrivaIt"));
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        // Qt warns on stderr about a runtime folder open to others, and the stderr patterns in
        // answersAndEnds() leave no room for an extra line.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile data(dataFolder().filePath(QStringLiteral("ScrivaIt.ini")));
        if (data.open(QIODevice::WriteOnly))
            data.write(kDataFile);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Whatever the tester's own session sets would be inherited otherwise. A leftover
        // QT_QPA_PLATFORM=offscreen, for one, would let the "no display" rows start and run on.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        process.setProcessEnvironment(environment);
    }
    ~Terminal()
    {
        // A failed check returns from the test function at once, perhaps with the program still
        // running; it is ended here before the folder goes.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(20000);
        }
    }

    QDir dataFolder() const { return QDir(home.filePath(QStringLiteral("data/Velbrook/ScrivaIt"))); }
    QStringList dataFolderEntries() const
    {
        // Each call builds a new QDir, so a caller that polls sees the folder as it is now and not
        // a cached listing.
        return dataFolder().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    QByteArray dataFile() const
    {
        QFile data(dataFolder().filePath(QStringLiteral("ScrivaIt.ini")));
        return data.open(QIODevice::ReadOnly) ? data.readAll() : QByteArray();
    }
    void start(const QStringList& arguments)
    {
        // Returns without waiting; the caller picks waitForStarted() or waitForFinished(),
        // depending on whether the program should stay.
        process.start(qEnvironmentVariable("SCRIVA_EXECUTABLE"), arguments);
    }
};

} // namespace

// Both tests are table-driven and build a new Terminal for each row, so no row sees files left by
// another. The first expects the program to end by itself, the second expects it to run until it
// is told to end.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void answersAndEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");

        // The dot does not match a line end, so (.*\n)* skips whole lines, and the help and
        // version options must close the list in this order. \S* allows for a path before the
        // program's name.
        const QString help = QStringLiteral("^Usage: \\S*scriva \\[options\\]\\n(.*\\n)*  -h, --help .*\\n"
                                            "  -v, --version .*\\n$");
        const QString version = QStringLiteral("^scriva " SCRIVA_VERSION "\\n$");
        const QString none = QStringLiteral("^$");
        // Has no anchors because it is appended to a message: its leading \n ends the message's
        // line, and the options may follow after it.
        const QString usage = QStringLiteral("\\nUsage: \\S*scriva \\[options\\]\\n");
        const QString noDisplay = QStringLiteral("^scriva: cannot open a display[^\\n]*\\n$");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << none;
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << none;
        // "xcb" and "Fusion" must be taken as values of Qt's options, not as stray arguments, and
        // the help must come without a display being opened.
        QTest::newRow("--help after Qt's options")
            << QStringList{"-platform", "xcb", "-style", "Fusion", "--help"} << 0 << help << none;
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << none;
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << none;
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << none << "^scriva: Unknown option 'bogus'\\." + usage;
        QTest::newRow("unknown one-letter option")
            << QStringList{"-x"} << 2 << none << "^scriva: Unknown option 'x'\\." + usage;
        // The error wins: exit code 2 and nothing on stdout, although help was asked for as well.
        QTest::newRow("unknown option beside --help")
            << QStringList{"--help", "--bogus"} << 2 << none << "^scriva: Unknown option 'bogus'\\." + usage;
        QTest::newRow("an argument") << QStringList{"bogus"} << 2 << none
                                     << "^scriva: Unexpected argument 'bogus'[^\\n]*" + usage;
        QTest::newRow("Qt's option without its value")
            << QStringList{"-platform"} << 2 << none << "^scriva: Missing value after '-platform'\\." + usage;
        QTest::newRow("no display") << QStringList{} << 1 << none << noDisplay;
        // Exit code 1 instead of 2 shows that the options were accepted and only the display was
        // lacking.
        QTest::newRow("no display, Qt's options given")
            << QStringList{"-style", "Fusion", "--reverse"} << 1 << none << noDisplay;
    }

    void answersAndEnds()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        Terminal terminal;
        const QStringList entriesBefore = terminal.dataFolderEntries();

        terminal.start(arguments);
        // A program that stayed in its event loop fails here after 60 seconds, and Terminal's
        // destructor then kills it.
        QVERIFY(terminal.process.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(terminal.process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(terminal.process.readAllStandardError());

        // A crash or an abort is no answer.
        QCOMPARE(terminal.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(terminal.process.exitCode(), exitCode);
        QVERIFY2(QRegularExpression(output).match(out).hasMatch(), qPrintable(out));
        QVERIFY2(QRegularExpression(errors).match(err).hasMatch(), qPrintable(err));
        // The notes are not touched: no backup made, nothing written.
        QCOMPARE(terminal.dataFolderEntries(), entriesBefore);
        QCOMPARE(terminal.dataFile(), kDataFile);
    }

    void qtOptionsChooseThePlatform_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-platform") << QStringList{"-platform", "offscreen"};
        QTest::newRow("--platform, with other Qt options")
            << QStringList{"--platform", "offscreen", "-style", "Fusion", "-reverse"};
    }

    void qtOptionsChooseThePlatform()
    {
        // No display at all, so only the option can have chosen the platform the program runs on.
        QFETCH(QStringList, arguments);
        Terminal terminal;
        terminal.start(arguments);
        QVERIFY(terminal.process.waitForStarted(20000));
        // The start's backup shows the program past its window's creation and into its load.
        QTRY_VERIFY_WITH_TIMEOUT(terminal.dataFolderEntries().contains(QStringLiteral("Scriva.bak")), 60000);
        // Must come before the signal: processId() is 0 once the program has ended, and kill()
        // with 0 would signal the test's own process group.
        QCOMPARE(terminal.process.state(), QProcess::Running);
        ::kill(pid_t(terminal.process.processId()), SIGTERM);
        QVERIFY(terminal.process.waitForFinished(60000));
        // An unhandled SIGTERM would be reported as CrashExit, so this holds only if the program
        // catches the signal and ends by itself.
        QCOMPARE(terminal.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(terminal.process.exitCode(), 0);
        QVERIFY2(terminal.process.readAllStandardOutput().isEmpty(), "nothing on stdout when it runs");
    }
};

// Creates a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
