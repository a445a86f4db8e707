// Where the notes are looked for: a home or data folder whose name is not valid UTF-8 (a
// home made under another encoding) is used as its bytes, whatever the locale, and a data
// folder that cannot be used is a clear message that ends the program, never a new empty
// notebook somewhere else.
#include "main/u_Scriva.h"
#include "support/storefixture.h"
#include "support/testenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

const std::string kDataFile =
    "MiniGesetzt=0\r\nMiniTop=0\r\nMiniLeft=0\r\nMaxiTop=0\r\nMaxiLeft=0\r\n"
    "[Kurznotiz]\r\nJ\xc3\xbcrgen's note\r\n{----------}\r\n\r\n[entry]\r\nline\r\n";

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// Every path below `root`, as bytes.
std::vector<std::string> allPaths(const fs::path& root)
{
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root).native());
    std::sort(paths.begin(), paths.end());
    return paths;
}

/// Sets environment variables as bytes and puts them back when the scope ends.
class BytesEnvironment
{
public:
    void set(const char* name, const std::string& value)
    {
        m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv(name, QByteArray::fromStdString(value));
    }
    void unset(const char* name)
    {
        m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qunsetenv(name);
    }
    ~BytesEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (std::get<2>(*it))
                qputenv(std::get<0>(*it), std::get<1>(*it));
            else
                qunsetenv(std::get<0>(*it));
        }
    }

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
};

} // namespace

class TestDataFolderPath : public QObject
{
    Q_OBJECT
private slots:
    void nonUtf8NameReachesItsFolder_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("dataHome"); // below the named folder
        QTest::newRow("home folder") << QByteArray("HOME") << QByteArray(".local/share");
        QTest::newRow("data home") << QByteArray("XDG_DATA_HOME") << QByteArray("");
    }

    void nonUtf8NameReachesItsFolder()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, dataHome);

        TestEnvironment env; // a private runtime folder, message boxes recorded
        QTemporaryDir root;
        const fs::path named = fs::path(QFile::encodeName(root.path()).toStdString()) / "J\xfcrgen";
        const fs::path folder = named / dataHome.toStdString() / "Velbrook" / "ScrivaIt";
        fs::create_directories(folder);
        std::ofstream(folder / "ScrivaIt.ini", std::ios::binary) << kDataFile;

        // The program inherits the environment as bytes; a QString on the way would not
        // carry the name.
        BytesEnvironment environment;
        environment.unset("XDG_DATA_HOME");
        environment.set(variable.constData(), named.native());
        environment.set("LC_ALL", "C.UTF-8");
        QProcess scriva;
        scriva.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        scriva.start(qEnvironmentVariable("SCRIVA_EXECUTABLE"), {});
        QVERIFY(scriva.waitForStarted(20000));

        QElapsedTimer waited;
        waited.start();
        while (!fs::exists(folder / "Scriva.bak") && scriva.state() == QProcess::Running &&
               waited.elapsed() < 30000)
            QTest::qWait(50);
        QVERIFY2(fs::exists(folder / "Scriva.bak"), "the start-up backup was not made in the named folder");
        QTest::qWait(500); // the load, after the backup
        scriva.terminate();
        QVERIFY(scriva.waitForFinished(30000));
        QCOMPARE(scriva.exitCode(), 0);

        QCOMPARE(readBytes(folder / "ScrivaIt.ini"), kDataFile);
        // Nothing was made under any other name.
        for (const std::string& path : allPaths(root.path().toStdString()))
            QVERIFY2(path.rfind("J\xfcrgen", 0) == 0, path.c_str());
    }

    void unusableFolderIsToldAndNothingWritten_data()
    {
        QTest::addColumn<QString>("fileAt");    // below the data home, a file stands here
        QTest::addColumn<QStringList>("paths"); // all that is there afterwards
        QTest::newRow("the data home is a file") << QString() << QStringList{"data"};
        QTest::newRow("the notes folder is a file")
            << QStringLiteral("Velbrook/ScrivaIt")
            << QStringList{"data", "data/Velbrook", "data/Velbrook/ScrivaIt"};
    }

    void unusableFolderIsToldAndNothingWritten()
    {
        QFETCH(QString, fileAt);
        QFETCH(QStringList, paths);

        TestEnvironment env;
        QTemporaryDir root;
        const QString dataHome = root.filePath(QStringLiteral("data"));
        const QString file = fileAt.isEmpty() ? dataHome : dataHome + QLatin1Char('/') + fileAt;
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile blocker(file);
        QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("mine") == 4);
        blocker.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));

        env.createMainWindow();
        QVERIFY(Form1->IsSecondCopy());
        QCOMPARE(env.errors.size(), 1);
        QVERIFY2(env.errors.first().contains(dataHome), qPrintable(env.errors.first()));
        delete Form1;
        QCOMPARE(rawFileAt(file), QByteArray("mine"));
        QStringList made;
        for (const std::string& path : allPaths(root.path().toStdString()))
            made.append(QString::fromStdString(path));
        QCOMPARE(made, paths);
    }
};

QTEST_MAIN(TestDataFolderPath)
#include "tst_datafolderpath.moc"
