/*
 * Builds and reads back store files byte for byte, and mounts a small tmpfs for tests that need a
 * full or read-only disk. diskForm() goes from LF text to CR LF and everyFileIn() drops the CR
 * again, while the raw readers change nothing. TmpfsMount remembers its size so that
 * makeReadOnly() can repeat it when remounting.
 */
#include "support/storefixture.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

QByteArray plainDataFile(const QByteArray& rest)
{
    return QByteArray(kPlainHeader) + rest;
}

QByteArray diskForm(const QByteArray& memoryText)
{
    QByteArray disk = memoryText;
    disk.replace("\n", "\r\n");
    return disk;
}

QByteArray rawFile(const TestEnvironment& env, const QString& name)
{
    return rawFileAt(env.filePath(name));
}

QByteArray rawFileAt(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    // An empty file may read as a null array, which callers take for a missing file;
    // QByteArray("") is empty but not null.
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

std::string everyFileIn(const QStringList& folders)
{
    std::string all;
    for (const QString& folder : folders) {
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            std::string text = rawFileAt(info.filePath()).toStdString();
            std::erase(text, '\r');
            // The newline keeps the end of one file and the start of the next from joining into
            // text that neither holds.
            all += text + "\n";
        }
    }
    return all;
}

QByteArray rawDataFile(const TestEnvironment& env)
{
    return rawFile(env, QStringLiteral("ScrivaIt.ini"));
}

namespace
{

QByteArray sizeOption(int kilobytes)
{
    return "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
}

} // namespace

TmpfsMount::TmpfsMount(const QString& folder, int kilobytes)
    : m_folder(QFile::encodeName(folder)), m_kilobytes(kilobytes)
{
    if (::mount("scriva-test", m_folder.constData(), "tmpfs", 0, sizeOption(kilobytes).constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH takes the mount off the folder even while a file in it is still open, where a
    // plain unmount would fail as busy.
    if (m_mounted)
        ::umount2(m_folder.constData(), MNT_DETACH);
}

bool TmpfsMount::resize(int kilobytes)
{
    m_kilobytes = kilobytes;
    return m_mounted && ::mount("scriva-test", m_folder.constData(), "tmpfs", MS_REMOUNT,
                                sizeOption(kilobytes).constData()) == 0;
}

bool TmpfsMount::makeReadOnly()
{
    return m_mounted && ::mount("scriva-test", m_folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                sizeOption(m_kilobytes).constData()) == 0;
}
