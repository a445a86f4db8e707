// The click sound: where it is looked up, its 500-ms suppression, the store's silencing and
// the real player.
#include "main/u_Scriva.h"
#include "platform/sound.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

namespace
{

std::string dataFile(bool mini)
{
    return std::string("MiniGesetzt=") + (mini ? "1" : "0") +
           "\nMiniTop=10\nMiniLeft=20\nMaxiTop=30\nMaxiLeft=40\n[Kurznotiz]\n{----------}\n"
           "\n[Alpha]\nfirst\n\n[Beta]\nsecond\n";
}

/// Whether libcanberra is mapped into this process.
bool soundLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcanberra.so");
}

/// A main window with a program folder and an installed data folder of its own, where the
/// sound file can be put and taken.
struct SoundFixture {
    TestEnvironment env;
    QTemporaryDir programFolder;
    QTemporaryDir installedFolder;

    SoundFixture()
    {
        platform::SetProgramFolderForTesting(programFolder.path());
        platform::SetInstalledDataFolderForTesting(installedFolder.path());
        env.writeDataFile(dataFile(false));
        env.createMainWindow();
    }
    ~SoundFixture()
    {
        platform::SetProgramFolderForTesting({});
        platform::SetInstalledDataFolderForTesting({});
    }

    QString soundPath() const { return programFolder.filePath(QStringLiteral("klick.wav")); }
    QString installedSoundPath() const { return installedFolder.filePath(QStringLiteral("klick.wav")); }
    void putSoundFile() const { putSoundFile(soundPath()); }
    static void putSoundFile(const QString& path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    /// A user action that asks for the click.
    static void press() { Form1->KlickSoundExecute(); }
    /// The suppression timer's tick.
    static void tick() { Form1->Timer2Timer(); }
};

} // namespace

class TestClickSound : public QObject
{
    Q_OBJECT
private slots:
    void suppression_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("sounds");
        QTest::newRow("one press") << "press" << 1;
        QTest::newRow("presses inside one period") << "press press press" << 1;
        QTest::newRow("a press after the tick") << "press press tick press" << 2;
        QTest::newRow("every press after a tick") << "press tick press tick press" << 3;
        QTest::newRow("a tick with nothing running") << "tick press" << 1;
    }

    void suppression()
    {
        QFETCH(QString, steps);
        QFETCH(int, sounds);
        SoundFixture f;
        f.putSoundFile();
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("press"))
                SoundFixture::press();
            else
                SoundFixture::tick();
        }
        QCOMPARE(f.env.sounds.size(), sounds);
        QCOMPARE(f.env.sounds.value(0), sounds ? f.soundPath() : QString());
        // A press leaves the period running until the next tick.
        QCOMPARE(Form1->ActionList1->Tag, steps.endsWith(QLatin1String("press")) ? 1 : 0);
        QCOMPARE(Form1->Timer2->isActive(), steps.endsWith(QLatin1String("press")));
    }

    void suppressionInRealTime()
    {
        // Two presses 200 ms apart sound once; a third after the timer's tick sounds again.
        SoundFixture f;
        f.putSoundFile();
        QElapsedTimer clock;
        clock.start();
        SoundFixture::press();
        QThread::msleep(200);
        SoundFixture::press();
        QCOMPARE(f.env.sounds.size(), 1);
        QTRY_VERIFY(!Form1->Timer2->isActive());
        QVERIFY(clock.elapsed() >= 475); // 500 ms, less the 5% a coarse timer may fire early
        SoundFixture::press();
        QCOMPARE(f.env.sounds.size(), 2);
    }

    void pressesInsideAPeriodDoNotLengthenIt()
    {
        SoundFixture f;
        f.putSoundFile();
        SoundFixture::press();
        QThread::msleep(200);
        SoundFixture::press();
        // About 300 ms left (a coarse timer may add a little); a new period would leave 500.
        QVERIFY(Form1->Timer2->remainingTime() <= 400);

        // A store operation ends the period early while the timer runs on: the press after
        // it sounds, but the period still ends at the first tick.
        Form1->FlatListBox1->AddMany({QStringLiteral("Alpha")});
        Form1->FlatListBox1Click();
        SoundFixture::press();
        QCOMPARE(f.env.sounds.size(), 2);
        QVERIFY(Form1->Timer2->remainingTime() <= 400);
    }

    void soundFileIsLookedUpAtEveryCall()
    {
        SoundFixture f;
        SoundFixture::press(); // no file: silent, but the period starts all the same
        QVERIFY(f.env.sounds.isEmpty());
        QCOMPARE(Form1->ActionList1->Tag, 1);
        QVERIFY(Form1->Timer2->isActive());

        SoundFixture::tick();
        f.putSoundFile();
        SoundFixture::press();
        QCOMPARE(f.env.sounds, QStringList{f.soundPath()});

        SoundFixture::tick();
        QVERIFY(QFile::remove(f.soundPath()));
        SoundFixture::press();
        QCOMPARE(f.env.sounds.size(), 1);
    }

    void programFolderComesBeforeTheInstalledOne_data()
    {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("installedFolder");
        QTest::addColumn<QString>("played");
        QTest::newRow("in both") << "file"
                                 << "file"
                                 << "program";
        QTest::newRow("only beside the program") << "file"
                                                 << ""
                                                 << "program";
        QTest::newRow("only installed") << ""
                                        << "file"
                                        << "installed";
        QTest::newRow("a folder beside the program") << "folder"
                                                     << "file"
                                                     << "installed";
        QTest::newRow("in neither") << ""
                                    << "folder"
                                    << "";
    }

    void programFolderComesBeforeTheInstalledOne()
    {
        QFETCH(QString, programFolder);
        QFETCH(QString, installedFolder);
        QFETCH(QString, played);
        SoundFixture f;
        const auto put = [](const QString& what, const QString& path) {
            if (what == QLatin1String("file"))
                SoundFixture::putSoundFile(path);
            else if (what == QLatin1String("folder"))
                QVERIFY(QDir().mkdir(path));
        };
        put(programFolder, f.soundPath());
        put(installedFolder, f.installedSoundPath());
        SoundFixture::press();
        const QString expected = played == QLatin1String("program")     ? f.soundPath()
                                 : played == QLatin1String("installed") ? f.installedSoundPath()
                                                                        : QString();
        QCOMPARE(f.env.sounds, expected.isEmpty() ? QStringList() : QStringList{expected});
        QCOMPARE(Form1->ActionList1->Tag, 1);
    }

    void folderNamedLikeTheSoundIsNoSound()
    {
        SoundFixture f;
        QVERIFY(QDir().mkdir(f.soundPath()));
        SoundFixture::press();
        QVERIFY(f.env.sounds.isEmpty());
        QCOMPARE(Form1->ActionList1->Tag, 1);
    }

    void loadInMiniModeIsSilent()
    {
        SoundFixture f;
        f.putSoundFile();
        f.env.writeDataFile(dataFile(true));
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        f.env.load();
        QVERIFY(!Form1->DFSToolBar1->Maximized());
        QVERIFY(f.env.sounds.isEmpty());
        QCOMPARE(Form1->ActionList1->Tag, 0);
        SoundFixture::press();
        QCOMPARE(f.env.sounds.size(), 1);
    }

    void openingAnEntryIsSilent()
    {
        SoundFixture f;
        f.putSoundFile();
        f.env.load();
        Form1->FlatListBox1->SetItemIndex(1);
        Form1->FlatListBox1Click();
        QCOMPARE(Form1->FlatMemo1->Lines().value(0), QStringLiteral("second"));
        QVERIFY(f.env.sounds.isEmpty());
        QCOMPARE(Form1->ActionList1->Tag, 0);
        QVERIFY(!Form1->Timer2->isActive());
        SoundFixture::press();
        QCOMPARE(f.env.sounds.size(), 1);
    }

    void realPlayerLoadsAtTheFirstClickAndNeverWaits()
    {
        // Through the real player, which is silent where there is no sound server. No test
        // before this one plays for real, so this is the process's first click.
        QVERIFY2(!soundLibraryLoaded(), "the sound library is loaded before the first click");
        SoundFixture f;
        const QString wav =
            qEnvironmentVariable("SCRIVA_SOURCE_DIR") + QStringLiteral("/resources/klick.wav");
        QVERIFY2(QFile::exists(wav), qPrintable(wav));
        QVERIFY(QFile::copy(wav, f.soundPath()));
        platform::SetSoundRecorder({});
        // A server named but not there: the player must neither wait for it nor start one.
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QFile::encodeName(f.programFolder.filePath(QStringLiteral("no-server"))));
        const auto restore = qScopeGuard([&server] {
            if (server.isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", server);
        });

        SoundFixture::press();
        QVERIFY(soundLibraryLoaded());
        platform::PlaySoundAsync(f.soundPath()); // cuts off the first one
        // The loop goes on while the sound plays (or fails to find a device).
        bool ticked = false;
        QTimer::singleShot(50, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QTest::qWait(250);
        SoundFixture::tick();
        SoundFixture::press();
        QTest::qWait(100);
        QVERIFY(f.env.sounds.isEmpty());
    }
};

QTEST_MAIN(TestClickSound)
#include "tst_clicksound.moc"
