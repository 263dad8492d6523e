#pragma once
// Which link a client of the board uses: the one stored in the tool's settings file, or one given
// on a command line. Shared by the command-line client and the monitor window; no GUI toolkit.
#include "port/KCOMPort.h"
#include "port/LinkFacts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

// A choice made by hand names no peer and no device until it is given one, so that a choice
// left half filled in opens nothing rather than the first run's 192.168.0.1 or COM1.
struct TLinkChoice {
    TTransportKind Kind = TTransportKind::UDP;
    // UDP
    std::string Address;
    uint16_t UDPPort = DefaultUDPPort;
    // Serial, as the port stores them: the name as typed and indexes into the dialog's lists.
    std::string Device;
    uint8_t BaudIndex = DefaultBaudIndex;
    uint8_t ParityIndex = DefaultParityIndex;
    uint8_t StopBitsIndex = DefaultStopBitsIndex;
    uint32_t QuietTimeMs = DefaultQuietTimeMs;
    uint32_t TimeoutMs = DefaultTimeoutMs;
    // Where the choice came from, for people: "command line", or the settings file's path.
    std::string Source = "command line";
    // Read from a settings file that holds no link mode (or does not exist): the values of a
    // first run, as the window writes them then.
    bool FirstRun = false;
};

// The tool's own settings file (the window's, vexo-test.ini in the user's configuration folder),
// whichever program asks.
std::string ToolSettingsFile();

// The link stored under the keys of the window's port (ToolPortName), read by the store's own
// rules; a missing file or key gives the first run's values. A file without a stored link mode
// gives UDP, as the window's first run stores it (the port's own default is serial COM1, which
// the window never uses). Never writes the file. Raises the store's EInOutError when the file
// exists but cannot be read.
TLinkChoice StoredLink(const std::string& IniFileName);

// Lets a person edit the link stored in IniFileName with the port's own dialog (Configure), as
// the main window's port, so that the edit is stored where the window and every client find it.
// FirstRun first stores the first run's UDP link, as the window's first start does, so that the
// dialog shows it. The link is closed again when the dialog is done. Raises the store's
// EInOutError.
void EditStoredLink(const std::string& IniFileName, uint8_t Language, bool FirstRun);

// Puts Choice into Port so that Open uses it, and detaches Port from every settings file, so
// that nothing it does is ever written back.
void ApplyLink(const TLinkChoice& Choice, TCOMPort& Port);

// One line for people: "udp 127.0.0.1:5020" or "serial /dev/ttyUSB0 19200 8E1, quiet time 50 ms".
std::string DescribeLink(const TLinkChoice& Choice);

// The rates (BaudRates), parities and stop bits of the serial dialog, by their index. Each parse
// gives nothing for text that names none of them.
std::optional<uint8_t> BaudIndexOf(uint32_t Rate);
std::optional<uint8_t> ParityIndexOf(std::string_view Name);   // "none", "odd", "even"
std::optional<uint8_t> StopBitsIndexOf(std::string_view Text); // "1", "2"
std::string_view ParityName(uint8_t ParityIndex);              // "none", "odd", "even", or "?"
std::string_view StopBitsName(uint8_t StopBitsIndex);          // "1", "1.5", "2"

// "ADDR" or "ADDR:PORT": dotted-decimal IPv4 and a port 1 to 65535 (5020 when left out).
// Gives a message for people when the text is none, and leaves Choice as it was.
std::optional<std::string> ParseUDPTarget(std::string_view Text, TLinkChoice& Choice);

} // namespace vexo
