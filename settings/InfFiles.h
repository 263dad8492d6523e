#pragma once
// The settings file store: a line-oriented file of [SECTION] lines and IDENT=value lines,
// loaded whole, read and changed in memory, and saved whole when anything was written.
//
// One store per process, used by one thread: the one that opens its first cycle. A client runs
// one cycle per access, OpenInf ... CloseInf, and no cycle may start while another is open.
// Cycles of all programs on one file take turns, so each reads what the one before it wrote.
// Text is bytes; only ASCII letters are case-folded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

struct TIdentList {
    std::string Ident; // upper-cased
    std::string Value; // as read or written
    TIdentList* Next = nullptr;
};

struct TSectionList {
    std::string SectionLine; // upper-cased, as written back
    TIdentList* Idents = nullptr;
    TSectionList* Next = nullptr;
    // Lines before the first section line have no section to hold them. They are kept here as
    // they were read (in Ident), never found by a lookup, and written back first.
    bool Leading = false;
};

// Waits until no other program is in a cycle on FileName (where the folder can be locked), and
// loads it (a missing file, or a name too long to look up, gives an empty store). Raises
// EInOutError naming the file when an existing one cannot be read, is not a regular file (a
// folder, a FIFO, a device) or is larger than 64 MiB; no cycle is open then, and a CloseInf
// after it saves nothing. Raises std::logic_error, before anything is touched, for a call from
// another thread than the store's, or while a cycle is open.
void OpenInf(const std::string& FileName);

std::string ReadInfString(std::string_view Section, std::string_view Ident, const std::string& Default);
int32_t ReadInfInteger(std::string_view Section, std::string_view Ident, int32_t Default);
bool ReadInfBool(std::string_view Section, std::string_view Ident, bool Default);

// A section, identifier or value is cut at its first CR, LF or Ctrl-Z, so that nothing written
// can split a line or end the file.
void WriteInfString(std::string_view Section, std::string_view Ident, const std::string& Value);
void WriteInfInteger(std::string_view Section, std::string_view Ident, int32_t Value);
void WriteInfBool(std::string_view Section, std::string_view Ident, bool Value);

// Saves the image when anything was written since OpenInf, then empties the store and lets the
// next cycle, of this program or another, begin.
// A file that cannot be created, or a read-only one, drops this cycle's changes silently; a
// write error after that leaves the old file as it was and raises EInOutError, as does a
// settings path that names something other than a regular file. A symbolic link stays a
// link: its target is replaced, and created when missing.
void CloseInf();

// The store's view of its state, for tests and tools.
const TSectionList* InfSectionsForInspection();
bool InfChangedForInspection();

// Text to signed 32-bit integer: leading blanks, then an optional sign and decimal digits in
// range, or "$", "x", "X", "0x", "0X" and up to eight significant hex digits as a bit pattern.
std::optional<int32_t> InfStrToInt(std::string_view Text);

// ASCII letters a-z to A-Z; every other byte unchanged.
std::string InfUpper(std::string_view Text);

// The whole file image as CloseInf would write it, and the parse of an image as OpenInf reads
// it. Exposed so the format can be checked without touching the disk.
std::string InfImage();
void LoadInfImage(std::string_view Bytes);

} // namespace vexo
