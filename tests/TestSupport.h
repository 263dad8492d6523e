#pragma once
// Small helpers shared by the test programs of both systems: temporary folders, environment,
// files, the settings file's home, the message handlers for a scope and a fake tick counter;
// on Linux also running a piece of a test in a child process, dropped privileges and a private
// tmpfs, and on Windows the registry's "AppData" value. The parts that differ live in
// TestSupport_linux.cpp and TestSupport_win32.cpp.
#include "platform/Messages.h"
#include "platform/Ticks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::test {

// A fresh folder under the system's temporary folder ($TMPDIR on Linux), removed with
// everything in it, read-only entries too.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // The path of Name in it, joined with the system's separator.
    std::string operator/(const std::string& Name) const;

private:
    std::string FPath;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* Name, std::optional<std::string> Value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

// Pins the executable's path for the scope; the one in place before comes back after it.
class ScopedExecutablePath {
public:
    explicit ScopedExecutablePath(const std::string& Path);
    ~ScopedExecutablePath();
    ScopedExecutablePath(const ScopedExecutablePath&) = delete;
    ScopedExecutablePath& operator=(const ScopedExecutablePath&) = delete;

private:
    std::optional<std::string> FOld;
};

#ifdef _WIN32
// Sets the current user's shell folder value "AppData" (nullopt deletes it; Type is the
// registry type, REG_SZ by default) for the scope, and puts the old one back after it.
class ScopedAppData {
public:
    explicit ScopedAppData(std::optional<std::string> Value, unsigned long Type = 1 /* REG_SZ */);
    ~ScopedAppData();
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

private:
    bool FHad = false;
    unsigned long FOldType = 0;
    std::string FOld;
};
#endif

// Points the user's configuration folder at a temporary folder (XDG_CONFIG_HOME on Linux, the
// registry's "AppData" on Windows) and pins the executable's name (ExeName, with ".exe" on
// Windows), so that the settings file is <tmp>/<ExeName>.ini and the real user configuration
// is never touched.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& ExeName = "vexo-test");
    const std::string& Dir() const { return FDir.Path(); }
    std::string IniPath() const;
    std::string Ini() const; // the file's bytes, "" when missing
    void SetIni(const std::string& Bytes) const;
    bool IniExists() const;

private:
    TempDir FDir;
#ifdef _WIN32
    ScopedAppData FHome;
#else
    ScopedEnv FHome;
#endif
    std::string FExeName;
    ScopedExecutablePath FExe;
};

std::optional<std::string> ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const std::string& Bytes);

// Names of the entries of a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& Dir);

// A handler of platform/Messages.h put in for the scope; the default comes back at its end.
template <class THandler, void (*Set)(THandler)> class ScopedHandler {
public:
    explicit ScopedHandler(THandler Handler) { Set(std::move(Handler)); }
    ~ScopedHandler() { Set(nullptr); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;
};
// Message boxes go to the handler.
using ScopedMessageHandler = ScopedHandler<TMessageHandler, SetMessageHandler>;
// Message pumping calls the handler.
using ScopedPumpHandler = ScopedHandler<TPumpHandler, SetPumpHandler>;

// A tick counter that moves only when told to, or by Step on every reading.
class FakeTickClock final : public TTickClock {
public:
    explicit FakeTickClock(uint32_t Start, uint32_t StepPerRead = 0, uint32_t StepPerNap = 1)
        : Ticks(Start), Step(StepPerRead), NapStep(StepPerNap) {}
    ~FakeTickClock() override { SetTickClock(nullptr); }
    void Install() { SetTickClock(this); }
    uint32_t Now() override {
        ++Reads;
        const uint32_t T = Ticks;
        Ticks += Step;
        return T;
    }
    void Nap(uint32_t) override {
        ++Naps;
        Ticks += NapStep;
    }
    uint32_t Ticks;
    uint32_t Step;
    uint32_t NapStep;
    uint64_t Reads = 0;
    uint64_t Naps = 0;
};

#ifndef _WIN32
// Runs Body in a forked child and returns its exit code (128 + signal when killed).
int RunInChild(const std::function<int()>& Body);

// In a child: drops root to an ordinary user (or, where no such user is mapped, drops every
// capability) so that permission checks apply. Returns false when that is not possible (then
// the caller skips).
bool DropPrivileges();

// Whether a child can get a permission refusal: we are not root, or root can be dropped.
bool CanTestRefusedPermissions();

// In a child: mounts a fresh tmpfs with Options ("size=64k,nr_inodes=3") on Dir, in a mount
// namespace of the child's own (and a user namespace when not root), so that nothing outside
// sees it. Returns false when the system does not allow it (then the caller skips).
bool MountPrivateTmpfs(const std::string& Dir, const std::string& Options);
#endif

} // namespace vexo::test
