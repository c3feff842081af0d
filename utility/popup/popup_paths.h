// SPDX-License-Identifier: Apache-2.0
// Utility layer, pop-up channel: where the channel lives and how its files are
// opened. Each user has a private directory ($XDG_RUNTIME_DIR/<name> when
// that is the user's own directory, else /tmp/<name>-<uid>), created 0700;
// the FIFOs inside it are 0600 and are only opened when they are FIFOs that
// belong to us. The running pop-up program keeps a lock file there locked,
// which is how requesters tell whether it runs. Shared with tokprompt.
#pragma once

#include <string>
#include <sys/types.h>

namespace popup {

/// Everything the requester side needs to reach the pop-up program. The
/// library fills it from the settings and the environment (standard());
/// tests hand in their own.
struct PopupConfig {
    std::string dir;          ///< channel directory (absolute)
    std::string programPath;  ///< absolute path of tokprompt; empty: never started
    bool requireDisplay = true;  ///< start the program only when DISPLAY is set
    int openWaitMs = 0;       ///< bound on waiting for a reader of the request FIFO
    int retryStepMs = 50;     ///< pause between attempts to open the request FIFO
    int livenessMs = 500;     ///< how often a reply wait checks that tokprompt still runs

    /// The deployed configuration: directory from popupDirectory(), the
    /// program in the installation directory, the settings' wait.
    static PopupConfig standard();
};

/// The configuration requests use when none is given: standard() unless a
/// caller (a test or a tool) replaced it with setPopupConfig().
PopupConfig popupConfig();
void setPopupConfig(const PopupConfig& config);

/// The channel directory for a runtime directory value (may be null) and a
/// user: <xdg>/<name> when xdg is an absolute path to a real directory owned
/// by uid, else /tmp/<name>-<uid>.
std::string popupDirectoryFor(const char* xdgRuntimeDir, uid_t uid);
/// The channel directory of the calling user (effective uid).
std::string popupDirectory();
/// The pop-up program's running-lock file in a channel directory.
std::string popupRunningLockPath(const std::string& dir);

/// Opens the channel directory (O_DIRECTORY | O_NOFOLLOW), making it 0700
/// first when create is set and it is missing. Refused (-1) when it is a
/// link, not a directory or not ours; group or other access is removed.
/// A refusal is described in *refusal when given (describeRefusal).
int openChannelDir(const std::string& dir, bool create, std::string* refusal = nullptr);

/// A line for the user naming a refused channel path and why:
/// "refused <path>: <reason>". The reason is what stands at the path now (a
/// symbolic link, another kind of file than expectedType, another user's
/// file, one open to other users), else the error err of the refusal.
std::string describeRefusal(const std::string& path, mode_t expectedType, int err);

/// Makes sure the FIFO exists in the directory (created 0600, with the line
/// "Create the fifo pipe." on standard error) and is a FIFO of ours.
/// 0, or -1 when it cannot be made or something else has the name.
int ensureFifo(int dirFd, const char* name);

/// Opens a FIFO of the directory with O_NOFOLLOW | O_CLOEXEC added to
/// flags; refuses (-1, errno EPERM) anything that is not a FIFO of ours.
/// Otherwise -1 carries the open's errno (ENXIO: no reader yet).
int openFifo(int dirFd, const char* name, int flags);

/// Makes sure both FIFOs exist: the request FIFO, then the reply FIFO.
/// 0, or -1 (directory or FIFO refused or not creatable).
int checkPipFile(const PopupConfig& config);
int checkPipFile();

/// True while some process holds the running lock of the directory. Asks
/// without taking the lock (F_OFD_GETLK), so probes never disturb a holder
/// or one another.
bool isPopupRunning(const std::string& dir);

/// The running lock, held by the pop-up program (and by stand-ins for it)
/// for as long as it serves the channel.
class PopupInstanceLock {
public:
    PopupInstanceLock() = default;
    ~PopupInstanceLock() { release(); }
    PopupInstanceLock(const PopupInstanceLock&) = delete;
    PopupInstanceLock& operator=(const PopupInstanceLock&) = delete;

    /// Takes the lock without waiting; false when another instance holds it
    /// or the directory or lock file is refused. A refusal is described in
    /// *refusal when given; it stays empty when another instance holds it.
    bool acquire(const std::string& dir, std::string* refusal = nullptr);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace popup
