// Whole files on Windows. A replace writes a temporary file beside the old one and puts it in
// its place with ReplaceFileW, which keeps the old file's attributes, owner and access rights,
// or, for a file that is not there yet, with MoveFileExW.
#include "platform/Files.h"

#include "platform/Errors.h"
#include "platform/TemporaryName.h"
#include "platform/WideText_p.h"

#include <algorithm>
#include <cwchar>
#include <random>
#include <windows.h>

namespace vexo {

using detail::IsTemporaryName;
using detail::TemporaryPrefix;
using detail::Wide;

namespace {

std::string SystemText(DWORD Code) {
    char* Text = nullptr;
    const DWORD N = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        Code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&Text), 0, nullptr);
    std::string Result = N > 0 && Text ? std::string(Text, N) : std::string();
    LocalFree(Text);
    while (!Result.empty() &&
           (Result.back() == '\n' || Result.back() == '\r' || Result.back() == ' ' || Result.back() == '.'))
        Result.pop_back();
    return Result.empty() ? "error " + std::to_string(Code) : Result;
}

[[noreturn]] void Raise(const char* Action, const std::string& Path, DWORD Code) {
    throw EInOutError(std::string(Action) + " \"" + Path + "\": " + SystemText(Code), static_cast<int>(Code));
}

[[noreturn]] void Refuse(const char* Action, const std::string& Path, const char* Reason, DWORD Code) {
    throw EInOutError(std::string(Action) + " \"" + Path + "\": " + Reason, static_cast<int>(Code));
}

[[noreturn]] void RefuseTooLarge(const char* Action, const std::string& Path, uint64_t MaxSize) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    const std::string Limit =
        MaxSize % MiB == 0 ? std::to_string(MaxSize / MiB) + " MiB" : std::to_string(MaxSize) + " bytes";
    Refuse(Action, Path, ("larger than " + Limit).c_str(), ERROR_FILE_TOO_LARGE);
}

class THandle {
public:
    explicit THandle(HANDLE AH = INVALID_HANDLE_VALUE) : H(AH) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return H; }
    explicit operator bool() const { return H != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE AH = INVALID_HANDLE_VALUE) {
        if (H != INVALID_HANDLE_VALUE)
            CloseHandle(H);
        H = AH;
    }
    // Closes now; false when the close failed.
    bool Close() {
        const HANDLE Old = H;
        H = INVALID_HANDLE_VALUE;
        return Old == INVALID_HANDLE_VALUE || CloseHandle(Old);
    }

private:
    HANDLE H;
};

bool Missing(DWORD Err) {
    return Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND || Err == ERROR_INVALID_NAME ||
           Err == ERROR_FILENAME_EXCED_RANGE || Err == ERROR_BAD_NETPATH || Err == ERROR_INVALID_DRIVE;
}

std::string DirName(const std::string& Path) {
    const size_t Slash = Path.find_last_of("\\/");
    if (Slash == std::string::npos) {
        const size_t Colon = Path.find(':');
        return Colon == std::string::npos ? "." : Path.substr(0, Colon + 1);
    }
    return Path.substr(0, Slash == 0 || Path[Slash - 1] == ':' ? Slash + 1 : Slash);
}

std::string BaseName(const std::string& Path) {
    const size_t Slash = Path.find_last_of("\\/:");
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

bool WriteAll(HANDLE F, std::string_view Bytes) {
    const char* P = Bytes.data();
    size_t Left = Bytes.size();
    while (Left > 0) {
        const DWORD Chunk = static_cast<DWORD>(std::min<size_t>(Left, 1u << 30));
        DWORD Done = 0;
        if (!WriteFile(F, P, Chunk, &Done, nullptr))
            return false;
        P += Done;
        Left -= Done;
    }
    return true;
}

uint64_t Ticks(const FILETIME& T) {
    return (static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
}

// Removes the temporary files of replaces that were killed before their rename, and only
// those that are provably so: named as only a replace names them, not written for a minute,
// and not held (a living replace holds its temporary file open without sharing, so the
// delete fails for it).
void RemoveStaleTemporaries(const std::string& Dir, const std::string& Base) {
    WIN32_FIND_DATAA Found;
    const std::string Pattern = Dir + "\\" + TemporaryPrefix(Base) + "*";
    const HANDLE Find = FindFirstFileA(Pattern.c_str(), &Found);
    if (Find == INVALID_HANDLE_VALUE)
        return;
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    constexpr uint64_t TicksPerSecond = 10'000'000; // FILETIME counts 100 ns
    do {
        const bool Old =
            Ticks(Found.ftLastWriteTime) + detail::StaleAfterSeconds * TicksPerSecond < Ticks(Now);
        if (!(Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Old &&
            IsTemporaryName(Found.cFileName, Base))
            DeleteFileW(Wide(Dir + "\\" + Found.cFileName).c_str());
    } while (FindNextFileA(Find, &Found));
    FindClose(Find);
}

// Creates a new temporary file beside Target; 0 or the system's error.
DWORD OpenTemp(const std::string& Target, THandle& File, std::string& Name) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device Seed;
    std::minstd_rand Random(Seed());
    std::uniform_int_distribution<size_t> Pick(0, sizeof Alphabet - 2);
    const std::string Dir = DirName(Target);
    const std::string Prefix =
        (Dir.ends_with('\\') || Dir.ends_with(':') ? Dir : Dir + "\\") + TemporaryPrefix(BaseName(Target));
    for (int Try = 0; Try < 100; ++Try) {
        std::string Candidate = Prefix;
        for (size_t K = 0; K < detail::TemporarySuffixLength; ++K)
            Candidate += Alphabet[Pick(Random)];
        File.Reset(CreateFileW(Wide(Candidate).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (File) {
            Name = std::move(Candidate);
            return 0;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return GetLastError();
    }
    return ERROR_FILE_EXISTS;
}

// A folder that refuses new files while the file itself may be written.
bool RefusesNewFiles(DWORD Err) {
    return Err == ERROR_ACCESS_DENIED || Err == ERROR_DISK_FULL || Err == ERROR_HANDLE_DISK_FULL;
}

// Writes the content over the old file without a temporary file, as the POSIX build does: the
// room is claimed without moving the end of the file (so a kill leaves no NUL bytes), and a
// new image shorter than the old one is written with Ctrl-Z after it, which ends the file for
// a reader until the cut.
bool ReplaceInPlace(const std::string& Target, std::string_view Bytes) {
    THandle F(CreateFileW(Wide(Target).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!F)
        return false;
    LARGE_INTEGER OldSize{};
    if (!GetFileSizeEx(F.Get(), &OldSize))
        return false;
    std::string Image(Bytes);
    if (static_cast<LONGLONG>(Bytes.size()) < OldSize.QuadPart)
        Image += '\x1a';
    FILE_ALLOCATION_INFO Room{};
    Room.AllocationSize.QuadPart = static_cast<LONGLONG>(Image.size());
    if (!SetFileInformationByHandle(F.Get(), FileAllocationInfo, &Room, sizeof Room)) {
        // A file system without the call can only be trusted with what fits in the old room.
        const DWORD Err = GetLastError();
        if (Err == ERROR_DISK_FULL || Err == ERROR_HANDLE_DISK_FULL ||
            Room.AllocationSize.QuadPart > OldSize.QuadPart)
            Raise("Cannot write", Target, Err);
    }
    LARGE_INTEGER Zero{}, NewSize;
    NewSize.QuadPart = static_cast<LONGLONG>(Bytes.size());
    if (!SetFilePointerEx(F.Get(), Zero, nullptr, FILE_BEGIN) || !WriteAll(F.Get(), Image) ||
        !FlushFileBuffers(F.Get()) || !SetFilePointerEx(F.Get(), NewSize, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(F.Get()) || !FlushFileBuffers(F.Get()))
        Raise("Cannot write", Target, GetLastError());
    if (!F.Close())
        Raise("Cannot write", Target, GetLastError());
    return true;
}

// The target file is in use by a program that shares it with nobody: it cannot be replaced
// now, which counts as a file that cannot be created.
bool Locked(DWORD Err) {
    return Err == ERROR_SHARING_VIOLATION || Err == ERROR_LOCK_VIOLATION || Err == ERROR_USER_MAPPED_FILE;
}

} // namespace

bool ReplaceWholeFile(const std::string& Path, std::string_view Bytes, const TReplaceRules& Rules) {
    const std::string& Target = Path;
    const std::wstring WTarget = Wide(Target);
    WIN32_FILE_ATTRIBUTE_DATA Old{};
    bool Exists = GetFileAttributesExW(WTarget.c_str(), GetFileExInfoStandard, &Old) != 0;
    if (!Exists && !Missing(GetLastError()))
        return false;
    if (Exists) {
        if (Old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Refuse("Cannot write", Path, "a folder, not a regular file", ERROR_DIRECTORY);
        if (Old.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            Refuse("Cannot write", Path, "not a regular file", ERROR_INVALID_FUNCTION);
        const uint64_t Size = (static_cast<uint64_t>(Old.nFileSizeHigh) << 32) | Old.nFileSizeLow;
        if (Size > Rules.MaxSize)
            RefuseTooLarge("Cannot write", Path, Rules.MaxSize);
        if (Old.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return false; // a read-only file stays as it is
    }
    const std::string Dir = DirName(Target);
    THandle Temp;
    std::string TempName;
    // The folder is never made here: "AppData" names one that the system keeps (there is no
    // rule like XDG's that a program makes it), and a missing one loses the save.
    const DWORD Err = OpenTemp(Target, Temp, TempName);
    if (Err != 0) {
        if (Exists && RefusesNewFiles(Err))
            return ReplaceInPlace(Target, Bytes);
        return false;
    }
    RemoveStaleTemporaries(Dir, BaseName(Target));

    const std::wstring WTemp = Wide(TempName);
    auto Fail = [&](const char* Action, DWORD FailErr) {
        Temp.Reset();
        DeleteFileW(WTemp.c_str());
        Raise(Action, Target, FailErr);
    };
    if (!WriteAll(Temp.Get(), Bytes) || !FlushFileBuffers(Temp.Get()))
        Fail("Cannot write", GetLastError());
    if (!Temp.Close()) {
        const DWORD CloseErr = GetLastError();
        DeleteFileW(WTemp.c_str());
        Raise("Cannot write", Target, CloseErr);
    }
    if (Exists) {
        // A file that another program holds without letting others write or delete it cannot
        // be replaced now. Asked first, because Wine's ReplaceFileW leaves a backup copy of
        // its own ("rf*.tmp") beside a file that it then fails to replace.
        {
            const THandle Probe(CreateFileW(WTarget.c_str(), GENERIC_WRITE | DELETE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!Probe && Locked(GetLastError())) {
                Temp.Reset();
                DeleteFileW(WTemp.c_str());
                return false;
            }
        }
        // Keeps the old file's attributes and access rights on the new content. Wine's keeps
        // neither hidden nor system: they are put back as the old file had them.
        if (ReplaceFileW(WTarget.c_str(), WTemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr)) {
            constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
            const DWORD Now = GetFileAttributesW(WTarget.c_str());
            if (Now != INVALID_FILE_ATTRIBUTES && (Now & Kept) != (Old.dwFileAttributes & Kept))
                SetFileAttributesW(WTarget.c_str(), (Now & ~Kept) | (Old.dwFileAttributes & Kept));
            return true;
        }
        const DWORD ReplaceErr = GetLastError();
        if (Locked(ReplaceErr)) {
            DeleteFileW(WTemp.c_str());
            return false;
        }
        // ERROR_UNABLE_TO_MOVE_REPLACEMENT(_2) leave the old file where it was; the rename
        // below still puts the new content in its place. Any other refusal is a failure.
        if (ReplaceErr != ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
            ReplaceErr != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 &&
            ReplaceErr != ERROR_UNABLE_TO_REMOVE_REPLACED && ReplaceErr != ERROR_FILE_NOT_FOUND) {
            DeleteFileW(WTemp.c_str());
            Raise("Cannot replace", Target, ReplaceErr);
        }
    }
    if (!MoveFileExW(WTemp.c_str(), WTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD MoveErr = GetLastError();
        DeleteFileW(WTemp.c_str());
        if (Locked(MoveErr))
            return false;
        Raise("Cannot replace", Target, MoveErr);
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& Path, uint64_t MaxSize) {
    const std::wstring W = Wide(Path);
    WIN32_FILE_ATTRIBUTE_DATA Attr{};
    if (!GetFileAttributesExW(W.c_str(), GetFileExInfoStandard, &Attr)) {
        if (Missing(GetLastError()))
            return std::nullopt;
        Raise("Cannot read", Path, GetLastError());
    }
    if (Attr.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        Refuse("Cannot read", Path, "a folder, not a regular file", ERROR_DIRECTORY);
    if (Attr.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        Refuse("Cannot read", Path, "not a regular file", ERROR_INVALID_FUNCTION);
    const THandle F(CreateFileW(W.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!F) {
        if (Missing(GetLastError()))
            return std::nullopt; // vanished between the two looks
        Raise("Cannot read", Path, GetLastError());
    }
    // A device (NUL, CON, a COM port) answers to a name too; only a file on a disk is read.
    if (GetFileType(F.Get()) != FILE_TYPE_DISK)
        Refuse("Cannot read", Path, "not a regular file", ERROR_INVALID_FUNCTION);
    LARGE_INTEGER Size{};
    if (!GetFileSizeEx(F.Get(), &Size))
        Raise("Cannot read", Path, GetLastError());
    if (static_cast<uint64_t>(Size.QuadPart) > MaxSize)
        RefuseTooLarge("Cannot read", Path, MaxSize);
    std::string Bytes;
    Bytes.reserve(static_cast<size_t>(Size.QuadPart));
    char Buf[65536];
    for (;;) {
        DWORD N = 0;
        if (!ReadFile(F.Get(), Buf, sizeof Buf, &N, nullptr))
            Raise("Cannot read", Path, GetLastError());
        if (N == 0)
            break;
        Bytes.append(Buf, N);
        if (Bytes.size() > MaxSize) // grew while being read
            RefuseTooLarge("Cannot read", Path, MaxSize);
    }
    return Bytes;
}

void TCycleLock::Release() {
    if (Held()) {
        const HANDLE Mutex = reinterpret_cast<HANDLE>(std::exchange(Handle, None));
        ReleaseMutex(Mutex);
        CloseHandle(Mutex);
    }
}

// The lock is a named mutex of the session, named after the file's full path: a lock on the
// file would be left on the old one by the replace, and a lock file would stay in the user's
// folder for good. The system hands a mutex whose holder died to the next waiter.
TCycleLock LockForCycle(const std::string& Path) {
    const std::wstring WPath = Wide(Path);
    std::wstring Full(MAX_PATH, L'\0');
    for (DWORD N = MAX_PATH;;) {
        N = GetFullPathNameW(WPath.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
        if (N == 0)
            return {};
        if (N < Full.size()) {
            Full.resize(N);
            break;
        }
        Full.resize(N);
    }
    std::wstring Long(Full.size() + MAX_PATH, L'\0');
    if (const DWORD N = GetLongPathNameW(Full.c_str(), Long.data(), static_cast<DWORD>(Long.size()));
        N > 0 && N < Long.size())
        Full = Long.substr(0, N); // one name for a file that is reached by its short name too
    CharLowerBuffW(Full.data(), static_cast<DWORD>(Full.size())); // names are case-blind
    uint64_t Hash = 14695981039346656037u; // FNV-1a: a mutex's name may not hold a backslash
    for (const wchar_t C : Full)
        Hash = (Hash ^ static_cast<uint16_t>(C)) * 1099511628211u;
    wchar_t Name[64];
    std::swprintf(Name, 64, L"Local\\vexo-settings-%016llx", static_cast<unsigned long long>(Hash));
    const HANDLE Mutex = CreateMutexW(nullptr, FALSE, Name);
    if (!Mutex)
        return {};
    if (const DWORD Wait = WaitForSingleObject(Mutex, INFINITE);
        Wait != WAIT_OBJECT_0 && Wait != WAIT_ABANDONED) {
        CloseHandle(Mutex);
        return {};
    }
    return TCycleLock(reinterpret_cast<intptr_t>(Mutex));
}

} // namespace vexo
