#pragma once

#include "platform/testhooks.h"

#include <QString>

namespace platform
{

/// Starts playing a wave file as the desktop's event sound and returns at once; a new sound
/// cuts off the one still playing. Silent without a sound server or device. The sound
/// context is made at the first call, and the file is read anew at every call.
void PlaySoundAsync(const QString& path);

/// The folder of the program's executable, ending with '/'.
QString ProgramFolder();

/// The folder the installed program keeps its data in (<prefix>/share/scriva/), ending with '/'.
QString InstalledDataFolder();

/// The sound file `name` as it lies now: in the program's folder first, then in the data
/// folder of the tree the program is installed in (<bin>/../share/scriva/), then in the
/// installed data folder. Empty when none holds a file of that name (a folder is no sound).
QString FindSoundFile(const QString& name);

} // namespace platform
