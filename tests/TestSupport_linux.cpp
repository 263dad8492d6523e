/*
 * Builds temporary folders, environment changes and a private settings home on Linux, and lets a
 * test run code that alters its whole process. Such code belongs in the body given to RunInChild:
 * dropped privileges and a new mount namespace stay with the process that asked for them, so a
 * forked child takes the change and reports back through its exit code.
 */
#include "tests/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexo::test {

TempDir::TempDir() {
    const char* Base = std::getenv("TMPDIR");
    std::string Tmpl = std::string(Base && *Base ? Base : "/tmp") + "/vexo-test-XXXXXX";
    // mkdtemp makes the folder and writes the name it chose over the X's, so Tmpl holds the real
    // path only afterwards.
    if (!mkdtemp(Tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = Tmpl;
}

ScopedEnv::ScopedEnv(const char* Name, std::optional<std::string> Value) : FName(Name) {
    // Copied before the change below, since setenv may invalidate the pointer getenv gave.
    if (const char* Old = std::getenv(Name))
        FOld = Old;
    if (Value)
        setenv(Name, Value->c_str(), 1);
    else
        unsetenv(Name);
}

ScopedEnv::~ScopedEnv() {
    if (FOld)
        setenv(FName.c_str(), FOld->c_str(), 1);
    else
        unsetenv(FName.c_str());
}

// The executable's folder does not exist, so that nothing can be made beside it.
ScopedConfigHome::ScopedConfigHome(const std::string& ExeName)
    : FHome("XDG_CONFIG_HOME", FDir.Path()), FExeName(ExeName), FExe("/opt/vexo/bin/" + ExeName) {}

int RunInChild(const std::function<int()>& Body) {
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t Pid = fork();
    if (Pid < 0)
        return -1;
    if (Pid == 0) {
        int Code = 99;
        try {
            Code = Body();
        } catch (...) {
            Code = 98;
        }
        // Leaves without running the exit handlers and destructors copied from the parent, which
        // would otherwise act on things the parent still uses.
        _exit(Code);
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    if (WIFEXITED(Status))
        return WEXITSTATUS(Status);
    // Death by a signal is told as in a shell: signal 9 gives 137.
    return 128 + (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
}

bool DropPrivileges() {
    if (geteuid() != 0)
        return true;
    constexpr uid_t Nobody = 65534;
    // Groups go first, because once the user id is given up the process may no longer change them.
    if (setresgid(Nobody, Nobody, Nobody) == 0 && setresuid(Nobody, Nobody, Nobody) == 0 && geteuid() != 0)
        return true;
    // Root of a user namespace where 65534 has no mapping (an unprivileged "unshare -r"): giving
    // up every capability makes the permission checks apply to it as to an ordinary user.
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the 64 capability bits over two structures, so both must be cleared.
    __user_cap_data_struct None[2] = {};
    return syscall(SYS_capset, &Header, None) == 0;
}

bool CanTestRefusedPermissions() {
    return RunInChild([] { return DropPrivileges() ? 0 : 1; }) == 0;
}

namespace {
bool WriteProcFile(const char* Path, const std::string& Text) {
    const int Fd = open(Path, O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    const bool Ok = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
    close(Fd);
    return Ok;
}
} // namespace

bool MountPrivateTmpfs(const std::string& Dir, const std::string& Options) {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
    } else {
        // Read before unshare: in a new user namespace without a map both ids read as the overflow
        // id. User 1000 then writes "0 1000 1", which makes it root inside only. The kernel
        // refuses an ordinary user's gid_map until setgroups is denied.
        const uid_t Uid = geteuid();
        const gid_t Gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(Uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(Gid) + " 1"))
            return false;
    }
    return mount("none", Dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Options.c_str()) == 0;
}

} // namespace vexo::test
