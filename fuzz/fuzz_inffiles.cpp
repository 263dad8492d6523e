// Two properties on any input.
// 1. Any byte sequence loads, and saving is a fixed point after one round:
//    save(load(x)) == save(load(save(load(x)))).
// 2. The input also drives a whole cycle on a real file: its first part is the old file, the
//    rest a sequence of writes. Each value written reads back as written (cut at its first CR,
//    LF or Ctrl-Z), at once and after the file was saved and loaded again (then also cut at 255
//    bytes); and the saved file reloads to the same sections and entries.
#include "settings/InfFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace vexo;

namespace {

void Check(bool Ok, const char* What) {
    if (!Ok) {
        std::fprintf(stderr, "property broken: %s\n", What);
        std::abort();
    }
}

// One folder for the whole run, in memory where the system has it, so that saves cost no disk
// flushes.
const std::string& FilePath() {
    static const std::string Path = [] {
        std::string Tmpl =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-inffiles-XXXXXX" : "/tmp/fuzz-inffiles-XXXXXX";
        if (!mkdtemp(Tmpl.data()))
            std::abort();
        return Tmpl + "/f.ini";
    }();
    static const bool CleanUpAtExit = [] {
        std::atexit([] {
            std::remove(Path.c_str());
            std::remove(Path.substr(0, Path.size() - 6).c_str());
        });
        return true;
    }();
    (void)CleanUpAtExit;
    return Path;
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
    FILE* F = std::fopen(Path.c_str(), "wb");
    Check(F && std::fwrite(Bytes.data(), 1, Bytes.size(), F) == Bytes.size() && std::fclose(F) == 0,
          "cannot write the old file");
}

std::string Cut(std::string Text) {
    return Text.substr(0, Text.find_first_of("\r\n\x1a"));
}

// Names that the file format can carry: an identifier holds no "=" and does not start a section
// line; neither holds a line break or Ctrl-Z (those the store cuts away on its own).
std::string SectionName(std::string Text) {
    std::erase_if(Text, [](char C) { return C == '\r' || C == '\n' || C == '\x1a'; });
    return Text;
}
std::string IdentName(std::string Text) {
    std::erase_if(Text, [](char C) { return C == '\r' || C == '\n' || C == '\x1a' || C == '='; });
    Text.erase(0, Text.find_first_not_of('['));
    return Text;
}

struct Entry {
    std::string SectionLine;
    bool Leading;
    std::vector<std::pair<std::string, std::string>> Idents;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(size_t ValueLimit) {
    std::vector<Entry> Result;
    for (const TSectionList* S = InfSectionsForInspection(); S; S = S->Next) {
        Entry E{S->SectionLine, S->Leading, {}};
        for (const TIdentList* I = S->Idents; I; I = I->Next)
            E.Idents.emplace_back(I->Ident, I->Value.substr(0, ValueLimit));
        Result.push_back(std::move(E));
    }
    return Result;
}

void LoadAndSaveIsStable(std::string_view Input) {
    LoadInfImage(Input);
    // The lookups on whatever was loaded.
    (void)ReadInfString("Default", "COMPort1_Port", "COM1");
    (void)ReadInfInteger("Default", "MainFormTop", 100);
    (void)ReadInfBool("Default", "COMPort1_UDPMode", false);
    const std::string First = InfImage();
    CloseInf();

    LoadInfImage(First);
    const std::string Second = InfImage();
    CloseInf();
    Check(First == Second, "save(load(x)) is not a fixed point");
}

void WritesReadBack(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider In(Data, Size);
    const std::string& Path = FilePath();
    WriteBytes(Path, In.ConsumeRandomLengthString(1 << 16));

    // Last value written under each key (upper-cased section line and identifier).
    std::map<std::pair<std::string, std::string>, std::pair<std::pair<std::string, std::string>, std::string>>
        Written;
    OpenInf(Path);
    const int Writes = In.ConsumeIntegralInRange(0, 24);
    for (int W = 0; W < Writes && In.remaining_bytes() > 0; ++W) {
        const std::string Section = SectionName(In.ConsumeRandomLengthString(12));
        const std::string Ident = IdentName(In.ConsumeRandomLengthString(12));
        std::string Stored;
        switch (In.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const std::string Value = In.ConsumeRandomLengthString(400);
            WriteInfString(Section, Ident, Value);
            Stored = Cut(Value);
            break;
        }
        case 1: {
            const int32_t Value = In.ConsumeIntegral<int32_t>();
            WriteInfInteger(Section, Ident, Value);
            Check(ReadInfInteger(Section, Ident, ~Value) == Value, "an integer does not read back");
            Stored = std::to_string(Value);
            break;
        }
        default: {
            const bool Value = In.ConsumeBool();
            WriteInfBool(Section, Ident, Value);
            Check(ReadInfBool(Section, Ident, !Value) == Value, "a Boolean does not read back");
            Stored = Value ? "1" : "0";
            break;
        }
        }
        Check(ReadInfString(Section, Ident, "\x01<missing>") == Stored, "a value does not read back at once");
        Written[{InfUpper("[" + Section + "]"), InfUpper(Ident)}] = {{Section, Ident}, Stored};
    }
    const std::vector<Entry> Before = Entries(255);
    const bool Changed = InfChangedForInspection();
    CloseInf();
    Check(InfSectionsForInspection() == nullptr, "the store is not empty after CloseInf");
    if (!Changed)
        return;

    OpenInf(Path);
    Check(Entries(255) == Before, "the saved file does not reload to the same entries");
    for (const auto& [Key, Write] : Written) {
        const auto& [Names, Stored] = Write;
        Check(ReadInfString(Names.first, Names.second, "\x01<missing>") == Stored.substr(0, 255),
              "a value does not read back after saving");
    }
    CloseInf();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    LoadAndSaveIsStable(Input);
    WritesReadBack(Data, Size);
    // Conversion must never misbehave on arbitrary text either.
    (void)InfStrToInt(Input.substr(0, 64));
    return 0;
}
