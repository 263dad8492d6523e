#include "platform/Files.h"

#include "platform/Errors.h"
#include "platform/Fd.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {

using detail::IsTemporaryName;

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

// Removes temporary files that a replace killed before its rename left behind. A replace holds
// an exclusive flock on its temporary file from birth to rename, so one that can be locked has
// no living writer (a second copy of the tool saving at the same moment keeps its own).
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
        std::string Name = Target + ".XXXXXX";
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
    for (int Try = 0; Try < 100; ++Try) {
        std::string Name = Target + ".";
        for (int K = 0; K < 6; ++K)
            Name += Alphabet[Pick(Random)];
        if (!IsTemporaryName(BaseName(Name), BaseName(Target)))
            continue; // one that a later replace would not know for its own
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

// Writes the content over the old file without a temporary file. The room for the longer of
// the two is claimed first, so a full disk or a size limit is found while the old content is
// still whole; only then is it overwritten and cut to the new length.
bool ReplaceInPlace(const std::string& Target, std::string_view Bytes) {
    TFd F(open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!F)
        return false;
    struct stat St {};
    if (fstat(F.Get(), &St) != 0 || !S_ISREG(St.st_mode))
        return false;
    const off_t NewSize = static_cast<off_t>(Bytes.size());
    if (const int Err = posix_fallocate(F.Get(), 0, std::max(St.st_size, NewSize)); Err != 0) {
        [[maybe_unused]] const int Undo = ftruncate(F.Get(), St.st_size); // drop any room claimed
        RaiseInOutError("Cannot write", Target, Err);
    }
    if (!WriteAll(F.Get(), Bytes, 0) || ftruncate(F.Get(), NewSize) != 0 || fsync(F.Get()) != 0)
        RaiseInOutError("Cannot write", Target, errno);
    if (const int Err = F.Close(); Err != 0)
        RaiseInOutError("Cannot write", Target, Err);
    return true;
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
            return false; // counts as missing, and cannot be made a file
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
        return std::nullopt;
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

} // namespace vexo
