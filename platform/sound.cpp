#include "platform/sound.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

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

QSoundEffect& player()
{
    // Created on first use, so that a start without a click loads no audio back end, and
    // owned by the application so that it goes before the audio system does.
    static QSoundEffect* effect = new QSoundEffect(QCoreApplication::instance());
    return *effect;
}

} // namespace

void PlaySoundAsync(const QString& path)
{
    if (recorder()) {
        recorder()(path);
        return;
    }
    QSoundEffect& effect = player();
    const QUrl source = QUrl::fromLocalFile(path);
    effect.stop();
    if (effect.source() != source)
        effect.setSource(source);
    effect.play();
}

QString ProgramFolder()
{
    QString folder = programFolderOverride();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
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

} // namespace platform
