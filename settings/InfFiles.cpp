#include "InfFiles.h"

#include "platform/Errors.h"
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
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

bool Lookup(std::string_view Section, std::string_view Ident, std::string* Value) {
    return FindSection(Section) && FindIdent(Ident, Value);
}

// Saving, mended so that a failure never leaves a truncated file: the image goes to a
// temporary file in the same folder, is flushed, and replaces the old file by rename.

std::string DirName(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
        return ".";
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string ResolveLink(const std::string& Path) {
    struct stat St {};
    if (lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
        if (char* Real = realpath(Path.c_str(), nullptr)) {
            std::string Result(Real);
            free(Real);
            return Result;
        }
    }
    return Path;
}

mode_t DefaultFileMode() {
    const mode_t Mask = umask(0);
    umask(Mask);
    return 0666 & ~Mask;
}

int CreateTemp(std::string& TempName, const std::string& Target) {
    TempName = Target + ".XXXXXX";
    return mkostemp(TempName.data(), O_CLOEXEC);
}

bool WriteAll(int Fd, const std::string& Image) {
    const char* P = Image.data();
    size_t Left = Image.size();
    while (Left > 0) {
        const ssize_t N = write(Fd, P, Left);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        P += N;
        Left -= static_cast<size_t>(N);
    }
    return true;
}

bool SaveInPlace(const std::string& Target, const std::string& Image) {
    const int Fd = open(Target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return false;
    if (!WriteAll(Fd, Image) || fsync(Fd) != 0) {
        const int Err = errno;
        close(Fd);
        RaiseInOutError("Cannot write", Target, Err);
    }
    if (close(Fd) != 0)
        RaiseInOutError("Cannot write", Target, errno);
    return true;
}

// Returns false when the save could not start; raises when it failed after starting.
bool SaveImage(const std::string& Path, const std::string& Image) {
    const std::string Target = ResolveLink(Path);
    struct stat Old {};
    const bool Exists = stat(Target.c_str(), &Old) == 0;
    if (Exists && (S_ISDIR(Old.st_mode) || access(Target.c_str(), W_OK) != 0))
        return false; // the old store could not have created it either: a read-only file stays as it is
    std::string Temp;
    int Fd = CreateTemp(Temp, Target);
    if (Fd < 0 && errno == ENOENT) {
        const std::string Dir = DirName(Target);
        const auto ConfigDir = UserConfigDir();
        if (ConfigDir && Dir == *ConfigDir && MakePrivateDirs(Dir))
            Fd = CreateTemp(Temp, Target);
    }
    if (Fd < 0) {
        // A folder that refuses new files but holds a writable settings file: write it in place,
        // as the store always did, rather than lose the changes.
        if (Exists && errno == EACCES)
            return SaveInPlace(Target, Image);
        return false;
    }

    auto Fail = [&](const char* Action) {
        const int Err = errno;
        close(Fd);
        unlink(Temp.c_str());
        RaiseInOutError(Action, Target, Err);
    };
    if (fchmod(Fd, Exists ? (Old.st_mode & 07777) : DefaultFileMode()) != 0)
        Fail("Cannot write");
    if (!WriteAll(Fd, Image) || fsync(Fd) != 0)
        Fail("Cannot write");
    if (close(Fd) != 0) {
        const int Err = errno;
        unlink(Temp.c_str());
        RaiseInOutError("Cannot write", Target, Err);
    }
    if (rename(Temp.c_str(), Target.c_str()) != 0) {
        const int Err = errno;
        unlink(Temp.c_str());
        RaiseInOutError("Cannot replace", Target, Err);
    }
    return true;
}

std::string ReadWholeFile(const std::string& Path, bool& Exists) {
    Exists = false;
    // Non-blocking, so that a FIFO in the file's place cannot hang the start-up.
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        const int Err = errno;
        struct stat St {};
        if (stat(Path.c_str(), &St) != 0 && errno == ENOENT)
            return {}; // vanished between the two looks: missing
        RaiseInOutError("Cannot read", Path, Err);
    }
    struct stat St {};
    if (fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
        close(Fd);
        return {}; // a folder of that name counts as missing
    }
    Exists = true;
    std::string Bytes;
    if (S_ISREG(St.st_mode) && St.st_size > 0)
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
    InfFileName = FileName;
    bool Exists = false;
    const std::string Bytes = ReadWholeFile(FileName, Exists);
    if (Exists)
        LoadInfImage(Bytes);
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

void WriteInfString(std::string_view Section, std::string_view Ident, const std::string& Value) {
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
    const bool Save = InfChanged;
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
