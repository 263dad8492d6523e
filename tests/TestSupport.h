#pragma once
// Small helpers shared by the test programs: temporary folders, environment, files,
// a fake tick counter and running a piece of a test in a child process.
#include "platform/Ticks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexo::test {

// A fresh folder under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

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

// Points XDG_CONFIG_HOME at a temporary folder and pins the executable's name, so that
// the settings file is <tmp>/vexo-test.ini and the real user configuration is never touched.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& ExeName = "vexo-test");
    ~ScopedConfigHome();
    const std::string& Dir() const { return FDir.Path(); }
    std::string IniPath() const;
    std::string Ini() const; // the file's bytes, "" when missing
    void SetIni(const std::string& Bytes) const;
    bool IniExists() const;

private:
    TempDir FDir;
    ScopedEnv FXdg;
    std::string FExeName;
};

std::optional<std::string> ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const std::string& Bytes);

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

// Names of the entries of a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& Dir);

} // namespace vexo::test
