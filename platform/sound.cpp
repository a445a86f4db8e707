#include "platform/sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <canberra.h>
#include <memory>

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

struct ContextDeleter {
    void operator()(ca_context* context) const { ca_context_destroy(context); }
};
using Context = std::unique_ptr<ca_context, ContextDeleter>;

Context makeContext()
{
    ca_context* context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS)
        return {};
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Scriva", CA_PROP_APPLICATION_ID, "scriva",
                            CA_PROP_APPLICATION_ICON_NAME, "scriva", nullptr);
    return Context(context);
}

/// Made at the first click, so a start without one loads no sound back end and connects to
/// no sound server.
ca_context* context()
{
    static Context current = makeContext();
    return current.get();
}

} // namespace

void PlaySoundAsync(const QString& path)
{
    if (recorder()) {
        recorder()(path);
        return;
    }
    ca_context* player = context();
    if (!player)
        return;
    ca_context_cancel(player, clickId);
    // Never kept in the server's sample cache: a file replaced while the program runs is
    // heard as it is now at the next click.
    ca_context_play(player, clickId, CA_PROP_MEDIA_FILENAME, QFile::encodeName(path).constData(),
                    CA_PROP_MEDIA_ROLE, "event", CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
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

QString FindSoundFile(const QString& name)
{
    for (const QString& folder : {ProgramFolder(), InstalledDataFolder()}) {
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
