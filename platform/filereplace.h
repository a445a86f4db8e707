#pragma once

#include "platform/writeoutcome.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

// Replacing a file as the store does it: never in place, but completely into a temporary file
// beside it, synced, renamed over it, and the folder synced, so that a full disk or a crash
// leaves the previous file whole.
namespace platform
{

class TextFileWriter;

/// Whether anything stands at `path`: a file of any kind, or a link, dangling or not.
bool PathIsTaken(const std::string& path);

/// What stands at a name that the store replaces, and which file the replacement goes over.
struct ReplaceTarget {
    enum class Kind { Missing, Regular, Unusable };
    Kind kind = Kind::Missing;
    /// The file the rename replaces: the path itself, or, for a symbolic link to a regular
    /// file of the user's own, that file, so that the link stays a link.
    std::string path;
    /// Its permission bits, which the replacement keeps; 0600 for a new file.
    unsigned permissions = 0600;
    /// Its size when it was looked at; 0 for a new file.
    std::uint64_t size = 0;
    /// Why it is Unusable.
    int error = 0;

    /// The file `name` in the folder of `path`, where a replacement for it is written.
    std::string Beside(std::string_view name) const;
};

/// Missing when nothing stands at `path`; Regular for a regular file, or a link to a regular
/// file that the user owns; Unusable for anything else (a FIFO, device, socket or folder, a
/// dangling link, a link to another user's file), which counts as a file that cannot be opened.
ReplaceTarget FindReplaceTarget(const std::string& path);

/// While an object of this class lives, the file counts as held open by a stream of this
/// process, and no replacement goes over it, as Windows refuses to delete a file that a stream
/// holds open. The file is known by its device and inode, so a link to it is held as well.
class HeldOpenFile
{
public:
    explicit HeldOpenFile(const std::string& path);
    ~HeldOpenFile();
    HeldOpenFile(const HeldOpenFile&) = delete;
    HeldOpenFile& operator=(const HeldOpenFile&) = delete;

    /// Keeps the file held until the process ends (a load cut short by an error).
    void KeepUntilExit();

private:
    bool m_held = false;
    int m_descriptor = -1;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

/// Writes the new version of the file, or of nothing yet, and gives it its name.
using FillFunction = std::function<WriteOutcome(TextFileWriter& out)>;

/// Whether a temporary file that is ready but cannot be renamed because the target is held
/// open stays for later, or goes.
enum class WhenHeldOpen { KeepTemporary, Discard };

/// The one way the store's files are replaced: `fill` writes into `tmpPath`, made new with
/// exactly `permissions`; then the file is synced and closed, renamed over `targetPath`, and
/// the folder is synced. The first step that fails is returned, and every failure leaves no
/// temporary file, but for a held-open target with WhenHeldOpen::KeepTemporary. A throw from
/// `fill` also removes the temporary file.
WriteOutcome WriteReplacement(const std::string& targetPath, const std::string& tmpPath, unsigned permissions,
                              const FillFunction& fill, WhenHeldOpen whenHeld = WhenHeldOpen::Discard);

/// Copies the regular file `from` over `to` as a replacement is made, with the permission
/// bits of `from`. A missing `from`, or one that is not regular, fails as its Source step; so
/// does a copy that `stop` ends early (ECANCELED), which leaves `to` as it was.
WriteOutcome CopyFileOverwrite(const std::string& from, const std::string& to, const std::string& tmpPath,
                               std::stop_token stop = {});

} // namespace platform
