#pragma once
// Whole files: read at once, replaced at once. Failures after a file was found raise
// EInOutError ("<action> "<path>": <reason>") with the system's error code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexo {

// The whole content of the regular file Path, or nothing when it is missing (also a name too
// long to look up). Anything but a regular file (a folder too) is refused unopened, as is a
// file larger than MaxSize bytes, also one that grows past it while being read.
std::optional<std::string> ReadWholeFile(const std::string& Path, uint64_t MaxSize);

struct TReplaceRules {
    uint64_t MaxSize; // an existing file larger than this is refused, not replaced
    // A missing folder that may be made (mode 0700, with its parents) to hold the file.
    std::optional<std::string> PrivateFolder;
};

// Replaces the file Path with Bytes so that a crash or a full disk leaves either the old or the
// new content whole: a temporary file in the same folder, flushed, renamed over the old one with
// its mode bits. A symbolic link stays a link: its target is replaced, and created when missing.
// A folder that refuses new files gets the new content written over the old file in place,
// with the room for it claimed first; a kill then leaves a file that reads as the old or the new
// content. Temporary files left by a killed replace are removed once a minute old (see
// TemporaryName.h); no other file is.
//
// The replacement keeps the old file's owner and group where the saver may give them (root
// saving a user's file), so that the user can still save it afterwards.
//
// Returns false when the replace could not start and nothing was changed: the folder or the
// file cannot be written (root too obeys a file's mode bits), or a link cannot be followed.
// Raises when Path names something other than a regular file (a folder too) or too large a
// one, and when writing failed after it started (the old file is then as it was).
bool ReplaceWholeFile(const std::string& Path, std::string_view Bytes, const TReplaceRules& Rules);

// The lock that serialises the load-change-save cycles of every program on one file, so that
// each cycle reads what the one before it wrote. Released when destroyed, and by the system
// when its holder dies.
class TCycleLock {
public:
    TCycleLock() = default;
    TCycleLock(TCycleLock&& Other) noexcept : Handle(std::exchange(Other.Handle, None)) {}
    TCycleLock& operator=(TCycleLock&& Other) noexcept {
        if (this != &Other) {
            Release();
            Handle = std::exchange(Other.Handle, None);
        }
        return *this;
    }
    TCycleLock(const TCycleLock&) = delete;
    TCycleLock& operator=(const TCycleLock&) = delete;
    ~TCycleLock() { Release(); }
    bool Held() const { return Handle != None; }
    void Release();

private:
    friend TCycleLock LockForCycle(const std::string& Path);
    static constexpr intptr_t None = -1; // also Windows' INVALID_HANDLE_VALUE
    explicit TCycleLock(intptr_t AHandle) : Handle(AHandle) {}
    intptr_t Handle = None;
};

// Waits for the cycle lock of the file Path (through links, as a replace follows them), for as
// long as another program holds it: a cycle holds it only while it loads or saves. Gives no
// lock, and the cycle goes on without one, where it cannot be had: a missing folder, or one
// that refuses locks.
TCycleLock LockForCycle(const std::string& Path);

} // namespace vexo
