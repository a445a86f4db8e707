#pragma once

#include <QString>
#include <functional>

namespace platform
{

/// Starts playing a wave file and returns at once; a new sound cuts off the one still
/// playing. Silent without an audio device. The player is created at the first call.
void PlaySoundAsync(const QString& path);

/// The folder of the program's executable, ending with '/'.
QString ProgramFolder();

/// Receives the paths that would be played (tests). Empty restores the real player.
using SoundRecorder = std::function<void(const QString& path)>;
SoundRecorder SetSoundRecorder(SoundRecorder recorder);

/// Makes ProgramFolder() answer `folder` (tests); an empty text restores the real folder.
void SetProgramFolderForTesting(const QString& folder);

} // namespace platform
