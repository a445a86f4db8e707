#pragma once

#include "platform/filefaults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>
#include <utility>

class TestEnvironment;

// Small helpers for the note store's tests: data files in memory form, byte-exact reads,
// and a full disk on demand.

/// The header of a data file in maxi mode at (0, 0), up to and including "[Kurznotiz]".
inline constexpr const char* kPlainHeader =
    "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n";

/// kPlainHeader followed by `rest` (the quick note, the separator line, the entry area).
QByteArray plainDataFile(const QByteArray& rest);

/// Memory text in disk form: every LF becomes CR LF.
QByteArray diskForm(const QByteArray& memoryText);

/// The raw bytes of a file; a null array when it does not exist.
QByteArray rawFileAt(const QString& path);
/// The raw bytes of a file of the data folder; a null array when it does not exist.
QByteArray rawFile(const TestEnvironment& env, const QString& name);
QByteArray rawDataFile(const TestEnvironment& env);

/// Every file of the folders in memory form (CR dropped), one after the other: where a test
/// looks for a note that must be in some file, whichever.
std::string everyFileIn(const QStringList& folders);

/// A tmpfs of `kilobytes` mounted over an existing folder while the object lives, so that
/// writes into the folder run out of space. Needs the right to mount (root); check
/// isMounted() and skip otherwise.
class TmpfsMount
{
public:
    TmpfsMount(const QString& folder, int kilobytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    /// Gives the mounted file system a new size, keeping its files.
    bool resize(int kilobytes);
    /// Makes the mounted file system read-only, keeping its files.
    bool makeReadOnly();

private:
    QByteArray m_folder;
    int m_kilobytes = 0;
    bool m_mounted = false;
    QString m_error;
};

/// Makes the store's file steps fail as `hook` says while the object lives (see
/// platform/filefaults.h).
class FileFaults
{
public:
    explicit FileFaults(platform::FileFaultHook hook) { platform::SetFileFaultHook(std::move(hook)); }
    ~FileFaults() { platform::SetFileFaultHook({}); }
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;
};
