#include "platform/sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <canberra.h>

namespace platform
{
namespace
{

SoundRecorder& recorder()
{
    static SoundRecorder current;
    return current;
}

QString& programFolderOverride()
{
    static QString folder;
    return folder;
}

QString& installedDataFolderOverride()
{
    static QString folder;
    return folder;
}

QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Every click plays under the same id, so cancelling it cuts off the one still playing.
constexpr uint32_t clickId = 1;

/// libcanberra, loaded at the first click: a start without a click loads no sound library
/// at all, and a machine without it is only silent.
class Canberra
{
public:
    Canberra()
    {
        QLibrary library(QStringLiteral("canberra"), 0);
        if (!library.load())
            return;
        m_create = reinterpret_cast<decltype(m_create)>(library.resolve("ca_context_create"));
        m_changeProps = reinterpret_cast<decltype(m_changeProps)>(library.resolve("ca_context_change_props"));
        m_play = reinterpret_cast<decltype(m_play)>(library.resolve("ca_context_play"));
        m_cancel = reinterpret_cast<decltype(m_cancel)>(library.resolve("ca_context_cancel"));
        if (!m_create || !m_changeProps || !m_play || !m_cancel || m_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            return;
        }
        m_changeProps(m_context, CA_PROP_APPLICATION_NAME, "Scriva", CA_PROP_APPLICATION_ID, SCRIVA_APP_ID,
                      CA_PROP_APPLICATION_ICON_NAME, SCRIVA_APP_ID, nullptr);
    }
    Canberra(const Canberra&) = delete;
    Canberra& operator=(const Canberra&) = delete;

    void playFile(const QByteArray& path)
    {
        if (!m_context)
            return;
        m_cancel(m_context, clickId);
        // Never kept in the server's sample cache: a file replaced while the program runs is
        // heard as it is now at the next click.
        m_play(m_context, clickId, CA_PROP_MEDIA_FILENAME, path.constData(), CA_PROP_MEDIA_ROLE, "event",
               CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
    }

private:
    ca_context* m_context = nullptr;
    decltype(&ca_context_create) m_create = nullptr;
    decltype(&ca_context_change_props) m_changeProps = nullptr;
    decltype(&ca_context_play) m_play = nullptr;
    decltype(&ca_context_cancel) m_cancel = nullptr;
};

/// Made at the first click and kept for the rest of the run; the end of the process closes
/// its connection to the sound server.
Canberra& player()
{
    static Canberra* canberra = new Canberra;
    return *canberra;
}

} // namespace

void PlaySoundAsync(const QString& path)
{
    if (recorder()) {
        recorder()(path);
        return;
    }
    player().playFile(QFile::encodeName(path));
}

QString ProgramFolder()
{
    const QString& folder = programFolderOverride();
    return withSlash(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
}

QString InstalledDataFolder()
{
    const QString& folder = installedDataFolderOverride();
    return withSlash(folder.isEmpty() ? QStringLiteral(SCRIVA_INSTALLED_DATA_DIR) : folder);
}

namespace
{

/// The installed data folder as found from the program's folder (<bin>/../share/scriva/): the
/// right one for a tree installed under another prefix than it was built for, or moved.
QString installedDataFolderNearProgram()
{
    return withSlash(QDir::cleanPath(ProgramFolder() + QStringLiteral(SCRIVA_DATA_DIR_FROM_PROGRAM)));
}

} // namespace

QString FindSoundFile(const QString& name)
{
    for (const QString& folder : {ProgramFolder(), installedDataFolderNearProgram(), InstalledDataFolder()}) {
        const QString path = folder + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

SoundRecorder SetSoundRecorder(SoundRecorder next)
{
    SoundRecorder previous = std::move(recorder());
    recorder() = std::move(next);
    return previous;
}

void SetProgramFolderForTesting(const QString& folder)
{
    programFolderOverride() = folder;
}

void SetInstalledDataFolderForTesting(const QString& folder)
{
    installedDataFolderOverride() = folder;
}

} // namespace platform
