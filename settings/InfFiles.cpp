#include "settings/InfFiles.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstdint>
#include <stdexcept>
#include <thread>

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
TCycleLock CycleLock;       // held from OpenInf to CloseInf, so other programs' cycles wait
bool CycleOpen = false;     // between an OpenInf that loaded and its CloseInf
std::thread::id StoreOwner; // the thread of the first cycle; no other may open one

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
constexpr uint64_t MaxFileSize = uint64_t{64} << 20;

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
    // The store is one for the process and unguarded: a cycle from a second thread, or one
    // opened inside another, would mix two cycles' changes. Both are mistakes in the caller,
    // found here before anything is touched.
    if (StoreOwner == std::thread::id())
        StoreOwner = std::this_thread::get_id();
    else if (StoreOwner != std::this_thread::get_id())
        throw std::logic_error("OpenInf \"" + FileName + "\": the settings store belongs to another thread");
    if (CycleOpen)
        throw std::logic_error("OpenInf \"" + FileName + "\": a cycle on \"" + InfFileName +
                               "\" is still open (no CloseInf)");
    FreeAll(); // what an image loaded without a file left
    InfChanged = false;
    // The name is kept only once the file was read whole: after a failed read, writes have
    // nowhere to go, so they cannot replace a file that was never loaded.
    InfFileName.clear();
    CycleLock = LockForCycle(FileName);
    try {
        if (const auto Bytes = ReadWholeFile(FileName, MaxFileSize))
            LoadInfImage(*Bytes);
    } catch (...) {
        CycleLock.Release(); // the caller's CloseInf may never come
        throw;
    }
    InfFileName = FileName;
    CycleOpen = true;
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
    // Released however the save ends, also by an error.
    const TCycleLock Held = std::move(CycleLock);
    CycleOpen = false;
    if (!InfSections) {
        InfChanged = false;
        return;
    }
    const bool Save = InfChanged && !InfFileName.empty();
    const std::string Image = Save ? InfImage() : std::string();
    FreeAll();
    InfChanged = false;
    // A save that cannot start drops this cycle's changes, as the store always did.
    if (Save)
        (void)ReplaceWholeFile(InfFileName, Image, {MaxFileSize, UserConfigDir()});
}

const TSectionList* InfSectionsForInspection() {
    return InfSections;
}
bool InfChangedForInspection() {
    return InfChanged;
}

} // namespace vexo
