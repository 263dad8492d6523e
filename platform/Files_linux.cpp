#include "platform/Files.h"

#include "platform/Errors.h"
#include "platform/Fd.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {

using detail::IsTemporaryName;
using detail::TemporaryPrefix;

namespace {

[[noreturn]] void Refuse(const char* Action, const std::string& Path, const char* Reason, int Err) {
    throw EInOutError(std::string(Action) + " \"" + Path + "\": " + Reason, Err);
}

[[noreturn]] void RefuseTooLarge(const char* Action, const std::string& Path, uint64_t MaxSize) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    const std::string Limit =
        MaxSize % MiB == 0 ? std::to_string(MaxSize / MiB) + " MiB" : std::to_string(MaxSize) + " bytes";
    Refuse(Action, Path, ("larger than " + Limit).c_str(), EFBIG);
}

bool Larger(off_t Size, uint64_t MaxSize) {
    return Size > 0 && static_cast<uint64_t>(Size) > MaxSize;
}

std::string DirName(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
        return ".";
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string BaseName(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Follows symbolic links from Path to the file that a replace writes. A link whose target does
// not exist yet gives that target, so the replace creates it and the link stays a link. False
// for a loop or a link that cannot be read.
bool ResolveTarget(const std::string& Path, std::string& Target) {
    std::string Cur = Path;
    for (int Hop = 0; Hop < 40; ++Hop) {
        struct stat St {};
        if (lstat(Cur.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) {
            Target = Cur;
            return true;
        }
        std::string Link(static_cast<size_t>(St.st_size > 0 ? St.st_size : PATH_MAX), '\0');
        const ssize_t N = readlink(Cur.c_str(), Link.data(), Link.size());
        if (N <= 0)
            return false;
        Link.resize(static_cast<size_t>(N));
        Cur = Link[0] == '/' ? Link : DirName(Cur) + "/" + Link;
    }
    return false;
}

// Root passes every access() test, so the mode bits decide as well: a file that nobody may
// write is left alone whoever runs the tool.
bool MayWrite(const std::string& Target, const struct stat& St) {
    return (St.st_mode & 0222) != 0 && faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) == 0;
}

mode_t DefaultFileMode() {
    const mode_t Mask = umask(0);
    umask(Mask);
    return 0666 & ~Mask;
}

bool WriteAll(int Fd, std::string_view Bytes, off_t Offset) {
    const char* P = Bytes.data();
    size_t Left = Bytes.size();
    while (Left > 0) {
        const ssize_t N = pwrite(Fd, P, Left, Offset);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        P += N;
        Offset += N;
        Left -= static_cast<size_t>(N);
    }
    return true;
}

struct TDirCloser {
    void operator()(DIR* D) const { closedir(D); }
};

// The name pattern a replace's temporary file gets beside Target, for mkostemp.
std::string TemporaryTemplate(const std::string& Target) {
    return DirName(Target) + "/" + TemporaryPrefix(BaseName(Target)) + "XXXXXX";
}

// Removes temporary files that a replace killed before its rename left behind, and only those
// that are provably so: named as only a replace names them, owned by us, locked by nobody (a
// replace holds an exclusive flock on its file from birth to rename) and not written for a
// minute (a replace on a file system without flock holds no lock to show it is alive).
void RemoveStaleTemporaries(const std::string& Dir, const std::string& Base) {
    const std::unique_ptr<DIR, TDirCloser> D(opendir(Dir.c_str()));
    if (!D)
        return;
    while (const dirent* E = readdir(D.get())) {
        if (!IsTemporaryName(E->d_name, Base))
            continue;
        const TFd F(
            openat(dirfd(D.get()), E->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!F)
            continue;
        struct stat St {};
        if (fstat(F.Get(), &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == geteuid() &&
            St.st_mtime < std::time(nullptr) - detail::StaleAfterSeconds &&
            flock(F.Get(), LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(D.get()), E->d_name, 0);
    }
}

struct TTempFile {
    TFd File;
    std::string Name; // empty while the file has no name (O_TMPFILE)
};

// Opens the file that will hold the new content. Where the file system allows, it has no name
// until it is complete, so a crash while writing leaves nothing behind. Returns 0 or errno.
int OpenTemp(const std::string& Dir, const std::string& Target, TTempFile& T, bool MayBeUnnamed = true) {
    T.File.Reset();
    T.Name.clear();
    if (MayBeUnnamed)
        T.File.Reset(open(Dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!T.File) {
        if (MayBeUnnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        std::string Name = TemporaryTemplate(Target);
        T.File.Reset(mkostemp(Name.data(), O_CLOEXEC));
        if (!T.File)
            return errno; // no file was made under the name
        T.Name = std::move(Name);
    }
    flock(T.File.Get(), LOCK_EX);
    return 0;
}

// Gives an unnamed temporary file a name beside Target. Returns 0 or errno.
int NameTemp(const std::string& Target, TTempFile& T) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device Seed;
    std::minstd_rand Random(Seed());
    std::uniform_int_distribution<size_t> Pick(0, sizeof Alphabet - 2);
    const std::string Proc = "/proc/self/fd/" + std::to_string(T.File.Get());
    const std::string Template = TemporaryTemplate(Target);
    for (int Try = 0; Try < 100; ++Try) {
        std::string Name = Template.substr(0, Template.size() - detail::TemporarySuffixLength);
        for (size_t K = 0; K < detail::TemporarySuffixLength; ++K)
            Name += Alphabet[Pick(Random)];
        if (linkat(AT_FDCWD, Proc.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            T.Name = std::move(Name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// A folder that refuses new files (no write permission, no free inode) while the file itself
// may be written.
bool RefusesNewFiles(int Err) {
    return Err == EACCES || Err == EPERM || Err == ENOSPC || Err == EDQUOT;
}

// Writes the content over the old file without a temporary file. Cannot be atomic, but a kill
// at any point leaves a file that reads as the old or the new content: the room is claimed
// without changing the file's size (so no NUL bytes appear), a size limit is checked before
// anything is written, and a new image shorter than the old one is written with Ctrl-Z after
// it, which ends the file for a reader until the cut. A crash of the system itself may still
// leave a mixed file, as the README says.
bool ReplaceInPlace(const std::string& Target, std::string_view Bytes) {
    TFd F(open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!F)
        return false;
    struct stat St {};
    if (fstat(F.Get(), &St) != 0 || !S_ISREG(St.st_mode))
        return false;
    const off_t NewSize = static_cast<off_t>(Bytes.size());
    std::string Image(Bytes);
    if (NewSize < St.st_size)
        Image += '\x1a';
    rlimit Limit{};
    if (getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(Image.size()) > Limit.rlim_cur)
        RaiseInOutError("Cannot write", Target, EFBIG);
    const off_t Room = static_cast<off_t>(Image.size());
    // A file system without the call can only be trusted with an image that fits in the
    // blocks the old one has.
    if (fallocate(F.Get(), FALLOC_FL_KEEP_SIZE, 0, Room) != 0 && (errno != EOPNOTSUPP || Room > St.st_size))
        RaiseInOutError("Cannot write", Target, errno);
    if (!WriteAll(F.Get(), Image, 0) || fdatasync(F.Get()) != 0 || ftruncate(F.Get(), NewSize) != 0 ||
        fdatasync(F.Get()) != 0)
        RaiseInOutError("Cannot write", Target, errno);
    if (const int Err = F.Close(); Err != 0)
        RaiseInOutError("Cannot write", Target, Err);
    return true;
}

// Gives the replacement the old file's owner and group, or the group alone (a user may give a
// group of their own), or neither: the saver's own is then the best there is.
void KeepOwner(int Fd, const struct stat& Old) {
    if (fchown(Fd, Old.st_uid, Old.st_gid) == 0)
        return;
    [[maybe_unused]] const int GroupOnly = fchown(Fd, static_cast<uid_t>(-1), Old.st_gid);
}

void SyncFolder(const std::string& Dir) {
    const TFd F(open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (F)
        fsync(F.Get());
}

} // namespace

bool ReplaceWholeFile(const std::string& Path, std::string_view Bytes, const TReplaceRules& Rules) {
    std::string Target;
    if (!ResolveTarget(Path, Target))
        return false;
    struct stat Old {};
    const bool Exists = stat(Target.c_str(), &Old) == 0;
    if (Exists) {
        if (S_ISDIR(Old.st_mode))
            Refuse("Cannot write", Path, "a folder, not a regular file", EISDIR);
        if (!S_ISREG(Old.st_mode))
            Refuse("Cannot write", Path, "not a regular file", EINVAL);
        if (Larger(Old.st_size, Rules.MaxSize))
            RefuseTooLarge("Cannot write", Path, Rules.MaxSize);
        if (!MayWrite(Target, Old))
            return false; // a read-only file stays as it is
    }
    const std::string Dir = DirName(Target);
    TTempFile T;
    int Err = OpenTemp(Dir, Target, T);
    if (Err == ENOENT && Rules.PrivateFolder && NormalisePath(Dir) == *Rules.PrivateFolder &&
        MakePrivateDirs(Dir))
        Err = OpenTemp(Dir, Target, T);
    if (Err != 0) {
        // A folder that refuses new files but holds a writable file: write it in place rather
        // than lose the changes.
        if (Exists && RefusesNewFiles(Err))
            return ReplaceInPlace(Target, Bytes);
        return false;
    }
    RemoveStaleTemporaries(Dir, BaseName(Target));

    auto Fail = [&](const char* Action, int FailErr) {
        T.File.Reset();
        if (!T.Name.empty())
            unlink(T.Name.c_str());
        RaiseInOutError(Action, Target, FailErr);
    };
    auto Write = [&] {
        // Given before the mode: a change of owner clears the set-user and set-group bits.
        if (Exists && (Old.st_uid != geteuid() || Old.st_gid != getegid()))
            KeepOwner(T.File.Get(), Old);
        if (fchmod(T.File.Get(), Exists ? (Old.st_mode & 07777) : DefaultFileMode()) != 0 ||
            !WriteAll(T.File.Get(), Bytes, 0) || fsync(T.File.Get()) != 0)
            Fail("Cannot write", errno);
    };
    Write();
    if (T.Name.empty()) {
        int NameErr = NameTemp(Target, T);
        if (NameErr == ENOENT) {
            // No /proc to name the unnamed file by: write a named temporary file instead.
            T.File.Reset();
            NameErr = OpenTemp(Dir, Target, T, false);
            if (NameErr == 0)
                Write();
        }
        if (NameErr != 0)
            Fail("Cannot write", NameErr);
    }
    // The lock is held until the rename is done, so no other replace takes this file for stale.
    if (rename(T.Name.c_str(), Target.c_str()) != 0)
        Fail("Cannot replace", errno);
    if (const int CloseErr = T.File.Close(); CloseErr != 0)
        RaiseInOutError("Cannot write", Target, CloseErr);
    SyncFolder(Dir);
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& Path, uint64_t MaxSize) {
    auto Missing = [](int Err) { return Err == ENOENT || Err == ENOTDIR || Err == ENAMETOOLONG; };
    struct stat St {};
    if (stat(Path.c_str(), &St) != 0) {
        if (Missing(errno))
            return std::nullopt;
        RaiseInOutError("Cannot read", Path, errno);
    }
    if (S_ISDIR(St.st_mode))
        Refuse("Cannot read", Path, "a folder, not a regular file", EISDIR);
    if (!S_ISREG(St.st_mode)) // not even opened: a device or a FIFO may block or never end
        Refuse("Cannot read", Path, "not a regular file", EINVAL);
    const TFd F(open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!F) {
        if (Missing(errno))
            return std::nullopt; // vanished between the two looks
        RaiseInOutError("Cannot read", Path, errno);
    }
    if (fstat(F.Get(), &St) != 0 || !S_ISREG(St.st_mode))
        Refuse("Cannot read", Path, "not a regular file", EINVAL);
    if (Larger(St.st_size, MaxSize))
        RefuseTooLarge("Cannot read", Path, MaxSize);
    std::string Bytes;
    Bytes.reserve(static_cast<size_t>(St.st_size));
    char Buf[65536];
    for (;;) {
        const ssize_t N = read(F.Get(), Buf, sizeof Buf);
        if (N == 0)
            break;
        if (N < 0) {
            if (errno == EINTR)
                continue;
            RaiseInOutError("Cannot read", Path, errno);
        }
        Bytes.append(Buf, static_cast<size_t>(N));
        if (Bytes.size() > MaxSize) // grew while being read
            RefuseTooLarge("Cannot read", Path, MaxSize);
    }
    return Bytes;
}

void TCycleLock::Release() {
    if (Held())
        close(static_cast<int>(std::exchange(Handle, None))); // the close drops the flock
}

// The lock is a flock on the folder that holds the file: the file itself is replaced by every
// save, so a lock on it would be left on the old one, and a lock file beside it would be a
// file of ours that stays in the user's folder for good. The folder is there for as long as
// the file is, and may be locked also where it refuses new files.
TCycleLock LockForCycle(const std::string& Path) {
    std::string Target;
    if (!ResolveTarget(Path, Target))
        return {};
    TFd Dir(open(DirName(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!Dir)
        return {};
    while (flock(Dir.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return {}; // a file system without flock: the cycle goes on unlocked, as all once did
    return TCycleLock(Dir.Release());
}

} // namespace vexo
