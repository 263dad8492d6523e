#include "client/SettingsLint.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstdint>

namespace vexo {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LEMark = "\xFF\xFE";
constexpr std::string_view Utf16BEMark = "\xFE\xFF";
constexpr char EndOfFile = 26;                     // Ctrl-Z: the store reads nothing after it
constexpr uint64_t MaxLinted = uint64_t{64} << 20; // the store's own limit

// Counted as the store counts lines: each CR ends one, and an LF right after it belongs to it.
size_t LineOf(std::string_view Bytes, size_t Pos) {
    size_t Line = 1;
    for (size_t I = 0; I < Pos; ++I)
        if (Bytes[I] == '\r')
            ++Line;
    return Line;
}

} // namespace

std::vector<std::string> LintSettingsText(std::string_view Bytes) {
    std::vector<std::string> Reasons;
    if (Bytes.starts_with(Utf16LEMark) || Bytes.starts_with(Utf16BEMark)) {
        // Every other byte is NUL: nothing else in it can be judged.
        Reasons.push_back("it is saved as UTF-16 (\"Unicode\"); the settings file needs 8-bit text, such as "
                          "UTF-8 without a byte order mark");
        return Reasons;
    }
    Bytes = Bytes.substr(0, Bytes.find(EndOfFile));
    const bool Marked = Bytes.starts_with(Utf8Mark);
    if (Marked)
        Reasons.push_back("it starts with a UTF-8 byte order mark, so its first section has no name and "
                          "is never read; save it without one");

    bool AnyCRLF = false;
    size_t FirstBareLF = std::string_view::npos;
    for (size_t I = 0; I < Bytes.size(); ++I) {
        if (Bytes[I] != '\n')
            continue;
        if (I > 0 && Bytes[I - 1] == '\r')
            AnyCRLF = true;
        else if (FirstBareLF == std::string_view::npos)
            FirstBareLF = I;
    }
    if (FirstBareLF != std::string_view::npos)
        Reasons.push_back(AnyCRLF ? "line " + std::to_string(LineOf(Bytes, FirstBareLF)) +
                                        " has line ends in LF only; the settings file needs CR LF"
                                  : "lines end in LF only; the settings file needs CR LF");

    // Entries above the first section line belong to no section. Told only where it is not the
    // mark's or a bare LF's doing, which were told already.
    if (!Marked) {
        size_t Pos = 0;
        while (Pos < Bytes.size() && Bytes[Pos] == '\r') {
            ++Pos;
            if (Pos < Bytes.size() && Bytes[Pos] == '\n')
                ++Pos;
        }
        const size_t LineEnd = std::min(Bytes.find('\r', Pos), Bytes.size());
        if (Pos < Bytes.size() && Bytes[Pos] != '[' && !(FirstBareLF >= Pos && FirstBareLF < LineEnd))
            Reasons.push_back("line " + std::to_string(LineOf(Bytes, Pos)) +
                              " comes before the first section line (such as [DEFAULT]), so it is never "
                              "read");
    }
    return Reasons;
}

std::vector<std::string> LintSettingsFile(const std::string& Path) {
    std::vector<std::string> Lines;
    try {
        if (const auto Bytes = ReadWholeFile(Path, MaxLinted))
            for (const std::string& Reason : LintSettingsText(*Bytes))
                Lines.push_back(Path + ": " + Reason);
    } catch (const EInOutError&) {
    }
    return Lines;
}

} // namespace vexo
