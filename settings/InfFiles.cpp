#include "InfFiles.h"

#include "platform/Errors.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {
namespace {

constexpr size_t MaxValueRead = 255; // bytes of a value kept when loading
constexpr char EndOfFile = 26;       // Ctrl-Z
constexpr const char* LineEnd = "\r\n";

TSectionList* InfSections = nullptr;
TSectionList* CurSection = nullptr;
TIdentList* CurIdent = nullptr;
std::string InfFileName;
bool InfChanged = false;

void FreeAll() {
    // Iterative: a file of a million lines must not recurse a million deep.
    for (TSectionList* S = InfSections; S;) {
        for (TIdentList* I = S->Idents; I;) {
            TIdentList* NextIdent = I->Next;
            delete I;
            I = NextIdent;
        }
        TSectionList* NextSection = S->Next;
        delete S;
        S = NextSection;
    }
    InfSections = CurSection = nullptr;
    CurIdent = nullptr;
}

bool FindSection(std::string_view Section) {
    CurSection = nullptr;
    CurIdent = nullptr;
    const std::string Key = InfUpper("[" + std::string(Section) + "]");
    for (TSectionList* S = InfSections; S; S = S->Next) {
        CurSection = S;
        if (!S->Leading && S->SectionLine == Key)
            return true;
    }
    return false;
}

bool FindIdent(std::string_view Ident, std::string* Value) {
    CurIdent = nullptr;
    if (!CurSection)
        return false;
    const std::string Key = InfUpper(Ident);
    for (TIdentList* I = CurSection->Idents; I; I = I->Next) {
        CurIdent = I;
        if (I->Ident == Key) {
            if (Value)
                *Value = I->Value;
            return true;
        }
    }
    return false;
}

// Text up to its first CR, LF or Ctrl-Z. A line break written into the file would split the
// entry (a pasted "127.0.0.1<LF>[JUNK]" would start a section of its own), and Ctrl-Z would end
// the file; what follows the first one is dropped, as a single-line box drops it.
std::string_view OneLine(std::string_view Text) {
    return Text.substr(0, Text.find_first_of("\r\n\x1a"));
}

// Names are cut as writes cut them, so that a key reads back what was written under it.
bool Lookup(std::string_view Section, std::string_view Ident, std::string* Value) {
    return FindSection(OneLine(Section)) && FindIdent(OneLine(Ident), Value);
}

// The longest settings file loaded or replaced. Far beyond any real settings file, and small
// enough that a link to an endless device cannot eat the machine's memory.
constexpr off_t MaxFileSize = off_t{64} << 20;

[[noreturn]] void Refuse(const char* Action, const std::string& Path, const char* Reason, int Err) {
    throw EInOutError(std::string(Action) + " \"" + Path + "\": " + Reason, Err);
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

// Follows symbolic links from Path to the file that a save replaces. A link whose target does
// not exist yet gives that target, so the save creates it and the link stays a link. False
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

bool WriteAll(int Fd, const std::string& Image, off_t Offset) {
    const char* P = Image.data();
    size_t Left = Image.size();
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

// Temporary files are named <file>.XXXXXX, six random letters and digits as mkstemp makes
// them. A suffix of one kind of character only ("backup", "BACKUP", "201231") is taken for a
// name that somebody gave a copy by hand, and kept: few random suffixes look like that.
bool IsTemporaryName(std::string_view Name, std::string_view Base) {
    if (Name.size() != Base.size() + 7 || !Name.starts_with(Base) || Name[Base.size()] != '.')
        return false;
    bool Lower = false, Upper = false, Digit = false;
    for (const char C : Name.substr(Base.size() + 1)) {
        if (C >= 'a' && C <= 'z')
            Lower = true;
        else if (C >= 'A' && C <= 'Z')
            Upper = true;
        else if (C >= '0' && C <= '9')
            Digit = true;
        else
            return false;
    }
    return Lower + Upper + Digit >= 2;
}

// Removes temporary files that a save killed before its rename left behind. A save holds an
// exclusive flock on its temporary file from birth to rename, so one that can be locked has
// no living writer (a second copy of the tool saving at the same moment keeps its own).
void RemoveStaleTemporaries(const std::string& Dir, const std::string& Base) {
    DIR* D = opendir(Dir.c_str());
    if (!D)
        return;
    while (const dirent* E = readdir(D)) {
        if (!IsTemporaryName(E->d_name, Base))
            continue;
        const int Fd = openat(dirfd(D), E->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (Fd < 0)
            continue;
        struct stat St {};
        if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == geteuid() &&
            flock(Fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(D), E->d_name, 0);
        close(Fd);
    }
    closedir(D);
}

struct TempFile {
    int Fd = -1;
    std::string Name; // empty while the file has no name (O_TMPFILE)
};

// Opens the file that will hold the new image. Where the file system allows, it has no name
// until it is complete, so a crash while writing leaves nothing behind. Returns 0 or errno.
int OpenTemp(const std::string& Dir, const std::string& Target, TempFile& T, bool MayBeUnnamed = true) {
    T = {};
    T.Fd = MayBeUnnamed ? open(Dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
    if (T.Fd < 0) {
        if (MayBeUnnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        T.Name = Target + ".XXXXXX";
        T.Fd = mkostemp(T.Name.data(), O_CLOEXEC);
        if (T.Fd < 0) {
            T.Name.clear(); // no file was made under it
            return errno;
        }
    }
    flock(T.Fd, LOCK_EX);
    return 0;
}

// Gives an unnamed temporary file a name beside Target. Returns 0 or errno.
int NameTemp(const std::string& Target, TempFile& T) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device Seed;
    std::minstd_rand Random(Seed());
    std::uniform_int_distribution<size_t> Pick(0, sizeof Alphabet - 2);
    const std::string Proc = "/proc/self/fd/" + std::to_string(T.Fd);
    for (int Try = 0; Try < 100; ++Try) {
        std::string Name = Target + ".";
        for (int K = 0; K < 6; ++K)
            Name += Alphabet[Pick(Random)];
        if (!IsTemporaryName(BaseName(Name), BaseName(Target)))
            continue; // one that a later save would not know for its own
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

// Writes the image over the old file without a temporary file. The room for the longer of
// the two images is claimed first, so a full disk or a size limit is found while the old
// content is still whole; only then is it overwritten and cut to the new length.
bool SaveInPlace(const std::string& Target, const std::string& Image) {
    const int Fd = open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (Fd < 0)
        return false;
    struct stat St {};
    if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        close(Fd);
        return false;
    }
    const off_t NewSize = static_cast<off_t>(Image.size());
    if (const int Err = posix_fallocate(Fd, 0, std::max(St.st_size, NewSize)); Err != 0) {
        [[maybe_unused]] const int Undo = ftruncate(Fd, St.st_size); // drop any room claimed
        close(Fd);
        RaiseInOutError("Cannot write", Target, Err);
    }
    if (!WriteAll(Fd, Image, 0) || ftruncate(Fd, NewSize) != 0 || fsync(Fd) != 0) {
        const int Err = errno;
        close(Fd);
        RaiseInOutError("Cannot write", Target, Err);
    }
    if (close(Fd) != 0)
        RaiseInOutError("Cannot write", Target, errno);
    return true;
}

void SyncFolder(const std::string& Dir) {
    const int Fd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd >= 0) {
        fsync(Fd);
        close(Fd);
    }
}

// Saving never leaves a truncated file: the image goes to a temporary file in the same
// folder, is flushed, and replaces the old file by rename. Returns false when the save could
// not start; raises when it failed after starting or when the file must not be replaced.
bool SaveImage(const std::string& Path, const std::string& Image) {
    std::string Target;
    if (!ResolveTarget(Path, Target))
        return false;
    struct stat Old {};
    const bool Exists = stat(Target.c_str(), &Old) == 0;
    if (Exists) {
        if (S_ISDIR(Old.st_mode))
            return false; // counts as missing, and the old store could not have created it
        if (!S_ISREG(Old.st_mode))
            Refuse("Cannot write", Path, "not a regular file", EINVAL);
        if (Old.st_size > MaxFileSize)
            Refuse("Cannot write", Path, "larger than 64 MiB", EFBIG);
        if (!MayWrite(Target, Old))
            return false; // a read-only file stays as it is
    }
    const std::string Dir = DirName(Target);
    TempFile T;
    int Err = OpenTemp(Dir, Target, T);
    if (Err == ENOENT) {
        const auto ConfigDir = UserConfigDir();
        if (ConfigDir && NormalisePath(Dir) == *ConfigDir && MakePrivateDirs(Dir))
            Err = OpenTemp(Dir, Target, T);
    }
    if (Err != 0) {
        // A folder that refuses new files but holds a writable settings file: write it in place,
        // as the store always did, rather than lose the changes.
        if (Exists && RefusesNewFiles(Err))
            return SaveInPlace(Target, Image);
        return false;
    }
    RemoveStaleTemporaries(Dir, BaseName(Target));

    auto Fail = [&](const char* Action, int FailErr) {
        close(T.Fd);
        if (!T.Name.empty())
            unlink(T.Name.c_str());
        RaiseInOutError(Action, Target, FailErr);
    };
    auto Write = [&] {
        if (fchmod(T.Fd, Exists ? (Old.st_mode & 07777) : DefaultFileMode()) != 0 ||
            !WriteAll(T.Fd, Image, 0) || fsync(T.Fd) != 0)
            Fail("Cannot write", errno);
    };
    Write();
    if (T.Name.empty()) {
        int NameErr = NameTemp(Target, T);
        if (NameErr == ENOENT) {
            // No /proc to name the unnamed file by: write a named temporary file instead.
            close(T.Fd);
            NameErr = OpenTemp(Dir, Target, T, false);
            if (NameErr == 0)
                Write();
        }
        if (NameErr != 0)
            Fail("Cannot write", NameErr);
    }
    // The lock is held until the rename is done, so no other save takes this file for stale.
    if (rename(T.Name.c_str(), Target.c_str()) != 0)
        Fail("Cannot replace", errno);
    if (close(T.Fd) != 0)
        RaiseInOutError("Cannot write", Target, errno);
    SyncFolder(Dir);
    return true;
}

// Reads the whole file. A missing file, a folder of that name, and a name too long for the
// system to look up count as missing; anything but a regular file, and a file over the size
// limit, is refused.
std::string ReadWholeFile(const std::string& Path, bool& Exists) {
    Exists = false;
    auto Missing = [](int Err) { return Err == ENOENT || Err == ENOTDIR || Err == ENAMETOOLONG; };
    struct stat St {};
    if (stat(Path.c_str(), &St) != 0) {
        if (Missing(errno))
            return {};
        RaiseInOutError("Cannot read", Path, errno);
    }
    if (S_ISDIR(St.st_mode))
        return {};
    if (!S_ISREG(St.st_mode)) // not even opened: a device or a FIFO may block or never end
        Refuse("Cannot read", Path, "not a regular file", EINVAL);
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (Fd < 0) {
        if (Missing(errno))
            return {}; // vanished between the two looks
        RaiseInOutError("Cannot read", Path, errno);
    }
    if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        close(Fd);
        Refuse("Cannot read", Path, "not a regular file", EINVAL);
    }
    auto TooLarge = [&] {
        close(Fd);
        Refuse("Cannot read", Path, "larger than 64 MiB", EFBIG);
    };
    if (St.st_size > MaxFileSize)
        TooLarge();
    Exists = true;
    std::string Bytes;
    Bytes.reserve(static_cast<size_t>(St.st_size));
    char Buf[65536];
    for (;;) {
        const ssize_t N = read(Fd, Buf, sizeof Buf);
        if (N == 0)
            break;
        if (N < 0) {
            if (errno == EINTR)
                continue;
            const int Err = errno;
            close(Fd);
            RaiseInOutError("Cannot read", Path, Err);
        }
        Bytes.append(Buf, static_cast<size_t>(N));
        if (Bytes.size() > static_cast<size_t>(MaxFileSize)) // grew while being read
            TooLarge();
    }
    close(Fd);
    return Bytes;
}

} // namespace

std::string InfUpper(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result)
        if (C >= 'a' && C <= 'z')
            C = static_cast<char>(C - 'a' + 'A');
    return Result;
}

std::optional<int32_t> InfStrToInt(std::string_view Text) {
    size_t I = 0;
    while (I < Text.size() && Text[I] == ' ')
        ++I;
    Text.remove_prefix(I);
    if (Text.empty())
        return std::nullopt;

    auto HexDigit = [](char C) -> int {
        if (C >= '0' && C <= '9')
            return C - '0';
        if (C >= 'a' && C <= 'f')
            return C - 'a' + 10;
        if (C >= 'A' && C <= 'F')
            return C - 'A' + 10;
        return -1;
    };

    size_t HexStart = std::string_view::npos;
    if (Text[0] == '$' || Text[0] == 'x' || Text[0] == 'X')
        HexStart = 1;
    else if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        HexStart = 2;
    if (HexStart != std::string_view::npos) {
        if (HexStart == Text.size())
            return std::nullopt;
        uint32_t Bits = 0;
        int Significant = 0;
        for (size_t K = HexStart; K < Text.size(); ++K) {
            const int D = HexDigit(Text[K]);
            if (D < 0)
                return std::nullopt;
            if (Significant > 0 || D != 0)
                ++Significant;
            if (Significant > 8)
                return std::nullopt;
            Bits = (Bits << 4) | static_cast<uint32_t>(D);
        }
        return static_cast<int32_t>(Bits);
    }

    bool Negative = false;
    size_t K = 0;
    if (Text[0] == '-' || Text[0] == '+') {
        Negative = Text[0] == '-';
        K = 1;
    }
    if (K == Text.size())
        return std::nullopt;
    int64_t Magnitude = 0;
    for (; K < Text.size(); ++K) {
        const char C = Text[K];
        if (C < '0' || C > '9')
            return std::nullopt;
        Magnitude = Magnitude * 10 + (C - '0');
        if (Magnitude > static_cast<int64_t>(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (Negative)
        Magnitude = -Magnitude;
    if (Magnitude > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(Magnitude);
}

void LoadInfImage(std::string_view Bytes) {
    FreeAll();
    InfFileName.clear(); // an image given as bytes belongs to no file
    const size_t Eof = Bytes.find(EndOfFile);
    if (Eof != std::string_view::npos)
        Bytes = Bytes.substr(0, Eof);

    TSectionList* LastSection = nullptr;
    TIdentList* LastIdent = nullptr;
    auto AppendSection = [&](TSectionList* S) {
        (LastSection ? LastSection->Next : InfSections) = S;
        LastSection = S;
        LastIdent = nullptr;
    };

    size_t Pos = 0;
    while (Pos < Bytes.size()) {
        size_t End = Bytes.find('\r', Pos);
        if (End == std::string_view::npos)
            End = Bytes.size();
        const std::string_view Line = Bytes.substr(Pos, End - Pos);
        Pos = End + 1;
        if (End < Bytes.size() && Pos < Bytes.size() && Bytes[Pos] == '\n')
            ++Pos;
        if (Line.empty())
            continue;
        if (Line[0] == '[') {
            AppendSection(new TSectionList{InfUpper(Line), nullptr, nullptr, false});
            continue;
        }
        auto* Entry = new TIdentList;
        if (!LastSection) {
            AppendSection(new TSectionList{"", nullptr, nullptr, true});
        }
        if (LastSection->Leading) {
            Entry->Ident = std::string(Line);
        } else if (const size_t Eq = Line.find('='); Eq != std::string_view::npos) {
            Entry->Ident = InfUpper(Line.substr(0, Eq));
            Entry->Value = std::string(Line.substr(Eq + 1, MaxValueRead));
        }
        (LastIdent ? LastIdent->Next : LastSection->Idents) = Entry;
        LastIdent = Entry;
    }
    InfChanged = false;
}

void OpenInf(const std::string& FileName) {
    FreeAll(); // a store left open by a failed cycle is discarded
    InfChanged = false;
    // The name is kept only once the file was read whole: after a failed read, writes have
    // nowhere to go, so they cannot replace a file that was never loaded.
    InfFileName.clear();
    bool Exists = false;
    const std::string Bytes = ReadWholeFile(FileName, Exists);
    if (Exists)
        LoadInfImage(Bytes);
    InfFileName = FileName;
}

std::string ReadInfString(std::string_view Section, std::string_view Ident, const std::string& Default) {
    std::string Value;
    return Lookup(Section, Ident, &Value) ? Value : Default;
}

int32_t ReadInfInteger(std::string_view Section, std::string_view Ident, int32_t Default) {
    std::string Value;
    if (!Lookup(Section, Ident, &Value))
        return Default;
    return InfStrToInt(Value).value_or(Default);
}

bool ReadInfBool(std::string_view Section, std::string_view Ident, bool Default) {
    std::string Value;
    if (!Lookup(Section, Ident, &Value))
        return Default;
    return Value != "0";
}

void WriteInfString(std::string_view Section, std::string_view Ident, const std::string& Text) {
    const std::string Value(OneLine(Text));
    Section = OneLine(Section);
    Ident = OneLine(Ident);
    if (FindSection(Section)) {
        if (FindIdent(Ident, nullptr)) {
            CurIdent->Value = Value;
        } else {
            auto* Entry = new TIdentList{InfUpper(Ident), Value, nullptr};
            (CurIdent ? CurIdent->Next : CurSection->Idents) = Entry;
        }
    } else {
        auto* Entry = new TIdentList{InfUpper(Ident), Value, nullptr};
        auto* S = new TSectionList{InfUpper("[" + std::string(Section) + "]"), Entry, nullptr, false};
        (CurSection ? CurSection->Next : InfSections) = S;
    }
    InfChanged = true;
}

void WriteInfInteger(std::string_view Section, std::string_view Ident, int32_t Value) {
    WriteInfString(Section, Ident, std::to_string(Value));
}

void WriteInfBool(std::string_view Section, std::string_view Ident, bool Value) {
    WriteInfString(Section, Ident, Value ? "1" : "0");
}

std::string InfImage() {
    std::string Image;
    for (const TSectionList* S = InfSections; S; S = S->Next) {
        if (!S->Leading) {
            Image += S->SectionLine;
            Image += LineEnd;
        }
        for (const TIdentList* I = S->Idents; I; I = I->Next) {
            Image += I->Ident;
            if (!S->Leading) {
                Image += '=';
                Image += I->Value;
            }
            Image += LineEnd;
        }
        if (S->Next)
            Image += LineEnd;
    }
    return Image;
}

void CloseInf() {
    if (!InfSections) {
        InfChanged = false;
        return;
    }
    const bool Save = InfChanged && !InfFileName.empty();
    const std::string Image = Save ? InfImage() : std::string();
    FreeAll();
    InfChanged = false;
    if (Save)
        SaveImage(InfFileName, Image);
}

const TSectionList* InfSectionsForInspection() {
    return InfSections;
}
bool InfChangedForInspection() {
    return InfChanged;
}

} // namespace vexo
