#include "support/testenv.h"

#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "platform/messagebox.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "store/notestore.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>

std::string toDisk(const std::string& memoryText)
{
    std::string disk;
    disk.reserve(memoryText.size() + memoryText.size() / 8);
    for (char c : memoryText) {
        if (c == '\n')
            disk += '\r';
        disk += c;
    }
    return disk;
}

TestEnvironment::TestEnvironment()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    const QString runtime = m_home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    platform::SetMessageHandler(
        [this](const QString& text, bool isError) { (isError ? errors : messages).append(text); });
    platform::SetSoundRecorder([this](const QString& path) { sounds.append(path); });
    // An installed copy of the program on this machine must not lend the tests its sound.
    platform::SetInstalledDataFolderForTesting(m_home.filePath(QStringLiteral("share/scriva")));
    platform::SetShellRecorder({[this](const QString& page) { webPages.append(page); },
                                [this](const QString& program) {
                                    startedPrograms.append(program);
                                }});
}

TestEnvironment::~TestEnvironment()
{
    // A save still being written goes into this environment's folder, before the folder goes.
    WaitForBackgroundSaves();
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
    platform::SetMessageHandler({});
    platform::SetSoundRecorder({});
    platform::SetInstalledDataFolderForTesting({});
    platform::SetShellRecorder({});
}

QString TestEnvironment::dataFolder() const
{
    return m_home.filePath(QStringLiteral("data/Velbrook/ScrivaIt/"));
}

void TestEnvironment::createDataFolder() const
{
    QDir().mkpath(dataFolder());
}

QString TestEnvironment::dataFilePath() const
{
    return filePath(QStringLiteral("ScrivaIt.ini"));
}

QString TestEnvironment::filePath(const QString& name) const
{
    return dataFolder() + name;
}

void TestEnvironment::writeDataFile(const std::string& memoryText) const
{
    writeRaw(QStringLiteral("ScrivaIt.ini"), toDisk(memoryText));
}

void TestEnvironment::writeRaw(const QString& name, const std::string& bytes) const
{
    createDataFolder();
    QFile file(filePath(name));
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.fileName()));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string TestEnvironment::readRaw(const QString& name) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string TestEnvironment::readDataFile() const
{
    std::string text = readRaw(QStringLiteral("ScrivaIt.ini"));
    std::erase(text, '\r');
    return text;
}

bool TestEnvironment::exists(const QString& name) const
{
    return QFile::exists(filePath(name));
}

TForm1* TestEnvironment::createMainWindow()
{
    delete Form1;
    ResetScrivaUnitState();
    Form1 = new TForm1;
    // The start-up backup is copied beside the window; a test starts from a finished start,
    // so that faults it makes for a writer never land in the copy.
    WaitForBackgroundSaves();
    return Form1;
}

void TestEnvironment::load()
{
    // A shown window loads once it is on the screen, as it is when Timer1 fires.
    if (Form1->isVisible())
        (void)QTest::qWaitForWindowExposed(Form1);
    Form1->Timer1Timer();
}

void TestEnvironment::createLoadedWindows(const std::string& dataFile)
{
    writeDataFile(dataFile);
    createMainWindow();
    Form2 = new TForm2;
    Form3 = new TForm3;
    load();
}
