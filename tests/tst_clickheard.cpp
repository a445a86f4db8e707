// The click as a listener hears it: the main window's real player sends it to a PulseAudio
// server started for this test, whose null sink is recorded from its monitor, and the clicks
// are found in the recording by their loudness.
#include "main/u_Scriva.h"
#include "platform/sound.h"
#include "support/desktopsession.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <QtTest>
#include <cmath>

namespace
{

const char* const kSink = "scriva_test";
constexpr int kRecordRate = 44100;
// A sample this loud or louder is part of a click; the silence of the null sink is 0.
constexpr int kLoud = 1000;
// Louder samples closer together than this belong to the same click.
constexpr double kJoinMs = 10.0;

/// Mono 16-bit sound.
struct Pcm {
    int rate = 0;
    QList<qint16> samples;
};

/// The samples of a mono 16-bit PCM wave file (empty when it is none).
Pcm readWave(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Pcm pcm;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const char* body = bytes.constData() + at + 8;
        if (id == "fmt ")
            pcm.rate = int(qFromLittleEndian<quint32>(body + 4));
        if (id == "data")
            for (quint32 i = 0; i + 1 < size && at + 8 + i + 1 < bytes.size(); i += 2)
                pcm.samples.append(qFromLittleEndian<qint16>(body + i));
        at += 8 + size + (size & 1);
    }
    return pcm;
}

/// Writes a mono 16-bit PCM wave file.
bool writeWave(const QString& path, const Pcm& pcm)
{
    QByteArray bytes;
    const auto put32 = [&bytes](quint32 v) {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto put16 = [&bytes](quint16 v) {
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    };
    const auto dataSize = quint32(pcm.samples.size() * 2);
    bytes.append("RIFF");
    put32(36 + dataSize);
    bytes.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(quint32(pcm.rate));
    put32(quint32(pcm.rate * 2));
    put16(2);
    put16(16);
    bytes.append("data");
    put32(dataSize);
    for (qint16 sample : pcm.samples)
        put16(quint16(sample));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

/// A square wave of 1 kHz: loud from its first sample to its last.
Pcm tone(int rate, double milliseconds)
{
    Pcm pcm{rate, {}};
    const int count = int(std::lround(rate * milliseconds / 1000.0));
    for (int i = 0; i < count; ++i) {
        const double phase = 2.0 * M_PI * (1000.0 * i / rate + 0.25);
        pcm.samples.append(qint16(std::copysign(16000.0, std::cos(phase))));
    }
    return pcm;
}

/// A click in a recording: where its first loud sample lies and how long it is loud.
struct Click {
    double startMs;
    double lengthMs;
};

QList<Click> clicksIn(const Pcm& pcm)
{
    QList<Click> clicks;
    const auto join = qsizetype(pcm.rate * kJoinMs / 1000.0);
    qsizetype first = -1;
    qsizetype last = -1;
    const auto close = [&] {
        if (first >= 0)
            clicks.append({1000.0 * double(first) / pcm.rate, 1000.0 * double(last - first + 1) / pcm.rate});
    };
    for (qsizetype i = 0; i < pcm.samples.size(); ++i) {
        if (std::abs(int(pcm.samples[i])) < kLoud)
            continue;
        if (first < 0 || i - last > join) {
            close();
            first = i;
        }
        last = i;
    }
    close();
    return clicks;
}

/// How long a sound file is loud, as the recording would show it whole.
double loudLengthMs(const QString& wave)
{
    const QList<Click> clicks = clicksIn(readWave(wave));
    return clicks.size() == 1 ? clicks.first().lengthMs : -1.0;
}

QString describe(const QList<Click>& clicks)
{
    QStringList parts;
    for (const Click& click : clicks)
        parts.append(QStringLiteral("%1 ms long at %2 ms")
                         .arg(click.lengthMs, 0, 'f', 1)
                         .arg(click.startMs, 0, 'f', 0));
    return QStringLiteral("%1 clicks: %2").arg(clicks.size()).arg(parts.join(QStringLiteral("; ")));
}

/// A PulseAudio server of this test's own, with one null sink, in a private runtime folder:
/// it runs as root (as CI does) and as a normal user beside the user's own sound server.
class SoundServer
{
public:
    ~SoundServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    /// Starts the server; on failure says why.
    QString start()
    {
        if (!m_home.isValid())
            return QStringLiteral("no temporary folder");
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_address = QStringLiteral("unix:") + runtime + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        // No configuration files (-n), no idle exit, no shared memory (containers often
        // lack it): only the sink and the socket the test talks to. The sink never rewinds:
        // a sink that does rewrites what it has already rendered to mix a new sound in at
        // once, but its monitor has passed the old rendering on, so the recording would lose
        // the start of every sound, whoever plays it.
        m_server.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=%1 norewinds=1").arg(kSink), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1/native").arg(runtime)});
        if (!m_server.waitForStarted(10000))
            return QStringLiteral("pulseaudio cannot be started: ") + m_server.errorString();
        // A loaded machine may take a while; the server answers once its sink is there.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            if (m_server.state() == QProcess::NotRunning)
                return QStringLiteral("pulseaudio ended at once:\n") +
                       QString::fromLocal8Bit(m_server.readAll());
            QProcess ask;
            ask.start(QStringLiteral("pactl"), {QStringLiteral("-s"), m_address, QStringLiteral("list"),
                                                QStringLiteral("short"), QStringLiteral("sinks")});
            if (ask.waitForFinished(10000) && ask.exitCode() == 0 && ask.readAll().contains(kSink))
                return {};
            QThread::msleep(200);
        }
        return QStringLiteral("pulseaudio did not answer within 60 s:\n") +
               QString::fromLocal8Bit(m_server.readAll());
    }

    /// Where clients reach it (for PULSE_SERVER and pactl/parec -s).
    QString address() const { return m_address; }

private:
    QTemporaryDir m_home;
    QProcess m_server;
    QString m_address;
};

/// What the sink plays, as raw samples through parec, from start() to stop().
class Recording
{
public:
    explicit Recording(const QString& server) : m_server(server) {}
    ~Recording() { stop(); }

    bool start()
    {
        m_parec.setStandardOutputFile(m_folder.filePath(QStringLiteral("recording.raw")));
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-s"), m_server, QStringLiteral("--device=%1.monitor").arg(kSink),
                       QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--channels=1"), QStringLiteral("--rate=%1").arg(kRecordRate),
                       QStringLiteral("--latency-msec=20")});
        if (!m_parec.waitForStarted(10000))
            return false;
        // The recording runs once the sink's silence arrives.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(file()).size() < kRecordRate / 5 && waited.elapsed() < 30000 &&
               m_parec.state() == QProcess::Running)
            QThread::msleep(20);
        return QFileInfo(file()).size() >= kRecordRate / 5;
    }

    Pcm stop()
    {
        if (m_parec.state() != QProcess::NotRunning) {
            m_parec.terminate();
            if (!m_parec.waitForFinished(10000))
                m_parec.kill();
            m_parec.waitForFinished(5000);
        }
        return heardSoFar();
    }

    /// Waits until the recording holds `count` clicks and, after the last, silence longer
    /// than a click's inner gaps: that one has been heard whole.
    bool waitForWholeClicks(int count)
    {
        return WaitUntil(
            [&] {
                const Pcm pcm = heardSoFar();
                const QList<Click> clicks = clicksIn(pcm);
                if (clicks.size() < count)
                    return false;
                const double endMs = clicks.constLast().startMs + clicks.constLast().lengthMs;
                return 1000.0 * double(pcm.samples.size()) / pcm.rate > endMs + 2 * kJoinMs;
            },
            30000);
    }

private:
    Pcm heardSoFar() const
    {
        QFile raw(file());
        Pcm pcm{kRecordRate, {}};
        if (raw.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = raw.readAll();
            for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
                pcm.samples.append(qFromLittleEndian<qint16>(bytes.constData() + at));
        }
        return pcm;
    }

    QString file() const { return m_folder.filePath(QStringLiteral("recording.raw")); }

    QString m_server;
    QTemporaryDir m_folder;
    QProcess m_parec;
};

std::string dataFile()
{
    return "MiniGesetzt=0\nMiniTop=10\nMiniLeft=20\nMaxiTop=30\nMaxiLeft=40\n[Kurznotiz]\n{----------}\n"
           "\n[Alpha]\nfirst\n";
}

/// The main window as the program shows it, with the program's klick.wav beside it and the
/// real player.
struct HeardWindow {
    TestEnvironment env;
    QTemporaryDir programFolder;

    HeardWindow()
    {
        const QString wav =
            qEnvironmentVariable("SCRIVA_SOURCE_DIR") + QStringLiteral("/resources/klick.wav");
        QVERIFY2(QFile::copy(wav, soundPath()), qPrintable(wav));
        platform::SetProgramFolderForTesting(programFolder.path());
        platform::SetSoundRecorder({});
        env.writeDataFile(dataFile());
        env.createMainWindow();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_VERIFY(Form1->LoadRan());
    }
    ~HeardWindow() { platform::SetProgramFolderForTesting({}); }

    QString soundPath() const { return programFolder.filePath(QStringLiteral("klick.wav")); }

    /// A click on the tool bar's tab: the window rolls up or out and asks for the click.
    static void switchMode()
    {
        QTest::mouseClick(Form1->DFSToolBar1, Qt::LeftButton, Qt::NoModifier,
                          Form1->DFSToolBar1->TabRect().center());
    }
};

} // namespace

class TestClickHeard : public QObject
{
    Q_OBJECT

    std::unique_ptr<SoundServer> m_server;
    double m_klickMs = 0;

    /// Recording around `actions`, with time after them for the last sound to end and for a
    /// click that should not be there to show.
    Pcm record(const std::function<void(Recording&)>& actions)
    {
        Recording recording(m_server->address());
        if (!recording.start()) {
            qWarning("parec does not record from the sink");
            return {};
        }
        actions(recording);
        QTest::qWait(800);
        return recording.stop();
    }

    /// Waits until the click of switch `count` has been heard whole and its suppression
    /// period is over, so the next switch clicks again, heard apart from this one.
    static void waitForTheNextClick(Recording& recording, int count)
    {
        QVERIFY2(recording.waitForWholeClicks(count), "a click was not heard");
        QTRY_VERIFY(!Form1->Timer2->isActive());
    }

    /// Every click of the recording is as long as the file's own loud part.
    static void verifyWhole(const QList<Click>& clicks, double fileMs)
    {
        for (const Click& click : clicks) {
            // The server's resampling may blur each end by a fraction of a millisecond.
            QVERIFY2(std::abs(click.lengthMs - fileMs) <= 2.0,
                     qPrintable(QStringLiteral("the file is loud for %1 ms; recorded ").arg(fileMs) +
                                describe(clicks)));
        }
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<SoundServer>();
        const QString failure = m_server->start();
        if (!failure.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no sound server to play the click on (tools/setup.sh installs "
                                            "pulseaudio and pulseaudio-utils): ") +
                             failure));
        // Read by the player's sound context, which is made at the first click in this process.
        qputenv("PULSE_SERVER", m_server->address().toLocal8Bit());
        m_klickMs =
            loudLengthMs(qEnvironmentVariable("SCRIVA_SOURCE_DIR") + QStringLiteral("/resources/klick.wav"));
        QVERIFY(m_klickMs > 20);
    }

    void cleanupTestCase() { m_server.reset(); }

    void everyModeSwitchIsHeardWhole()
    {
        HeardWindow w;
        const Pcm heard = record([](Recording& recording) {
            for (int i = 0; i < 10; ++i) {
                if (i > 0)
                    waitForTheNextClick(recording, i);
                if (QTest::currentTestFailed())
                    return;
                HeardWindow::switchMode();
            }
        });
        const QList<Click> clicks = clicksIn(heard);
        QVERIFY2(clicks.size() == 10, qPrintable(describe(clicks)));
        verifyWhole(clicks, m_klickMs);
        QVERIFY(Form1->DFSToolBar1->Maximized()); // an even number of switches
    }

    void twoSwitchesInsideOnePeriodAreHeardOnce()
    {
        HeardWindow w;
        const Pcm heard = record([](Recording&) {
            HeardWindow::switchMode();
            // Without the event loop the suppression timer cannot tick in between, however
            // slow the machine.
            QThread::msleep(200);
            HeardWindow::switchMode();
        });
        QVERIFY(Form1->DFSToolBar1->Maximized()); // rolled up and out again
        const QList<Click> clicks = clicksIn(heard);
        QVERIFY2(clicks.size() == 1, qPrintable(describe(clicks)));
        verifyWhole(clicks, m_klickMs);
    }

    void replacedSoundFileIsHeardAtTheNextClick()
    {
        HeardWindow w;
        const Pcm heard = record([&w](Recording& recording) {
            HeardWindow::switchMode();
            waitForTheNextClick(recording, 1);
            QVERIFY(writeWave(w.soundPath(), tone(22050, 80)));
            HeardWindow::switchMode();
        });
        const QList<Click> clicks = clicksIn(heard);
        QVERIFY2(clicks.size() == 2, qPrintable(describe(clicks)));
        verifyWhole(clicks.mid(0, 1), m_klickMs);
        verifyWhole(clicks.mid(1), 80.0);
    }
};

QTEST_MAIN(TestClickHeard)
#include "tst_clickheard.moc"
