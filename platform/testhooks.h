#pragma once

// Every seam through which the tests take the place of the outside world: message boxes,
// the sound player and its folders, shell calls, and the file steps of the note store.
// Each setter returns the previous hook where there is one; an empty hook restores the real
// behaviour. The program itself never sets one.
#include "platform/filefaults.h"

#include <QString>
#include <functional>

namespace platform
{

/// Receives every message instead of a modal box. `isError` tells the error box from the
/// plain one.
using MessageHandler = std::function<void(const QString& text, bool isError)>;
MessageHandler SetMessageHandler(MessageHandler handler);

/// Records shell requests instead of carrying them out.
struct ShellRecorder {
    std::function<void(const QString&)> openWebPage;
    std::function<void(const QString&)> startProgram;
};
ShellRecorder SetShellRecorder(ShellRecorder recorder);

/// Receives the paths that would be played.
using SoundRecorder = std::function<void(const QString& path)>;
SoundRecorder SetSoundRecorder(SoundRecorder recorder);

/// Makes ProgramFolder() answer `folder`; an empty text restores the real folder.
void SetProgramFolderForTesting(const QString& folder);
/// Makes InstalledDataFolder() answer `folder`; an empty text restores the real one.
void SetInstalledDataFolderForTesting(const QString& folder);

} // namespace platform
