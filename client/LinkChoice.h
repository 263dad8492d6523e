#pragma once
// Which link a client of the board uses: the one stored in the tool's settings file, or one given
// on a command line. Shared by the command-line client and the monitor window; no GUI toolkit.
#include "port/KCOMPort.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

constexpr uint16_t DefaultUDPPort = 5020;
constexpr uint32_t DefaultQuietTimeMs = 50; // the port's own ShortTimeOut
constexpr uint32_t DefaultTimeoutMs = 200;  // the port's own TimeOut

// A choice made by hand names no peer and no device until it is given one, so that a choice
// left half filled in opens nothing rather than the first run's 192.168.0.1 or COM1.
struct TLinkChoice {
    TTransportKind Kind = TTransportKind::UDP;
    // UDP
    std::string Address;
    uint16_t UDPPort = DefaultUDPPort;
    // Serial, as the port stores them: the name as typed and indexes into the dialog's lists.
    std::string Device;
    uint8_t BaudIndex = 5;     // 19200
    uint8_t ParityIndex = 2;   // even
    uint8_t StopBitsIndex = 0; // one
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

// The link stored under the keys of the window's port (COMPORT1_...), read by the store's own
// rules; a missing file or key gives the first run's values. A file without a stored link mode
// gives UDP, as the window's first run stores it (the port's own default is serial COM1, which
// the window never uses). Never writes the file. Raises the store's EInOutError when the file
// exists but cannot be read.
TLinkChoice StoredLink(const std::string& IniFileName);

// Puts Choice into Port so that Open uses it, and detaches Port from every settings file, so
// that nothing it does is ever written back.
void ApplyLink(const TLinkChoice& Choice, TCOMPort& Port);

// One line for people: "udp 127.0.0.1:5020" or "serial /dev/ttyUSB0 19200 8E1, quiet time 50 ms".
std::string DescribeLink(const TLinkChoice& Choice);

// The rates, parities and stop bits of the serial dialog, by their index. Each parse gives
// nothing for text that names none of them.
inline constexpr uint32_t BaudRates[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
std::optional<uint8_t> BaudIndexOf(uint32_t Rate);
std::optional<uint8_t> ParityIndexOf(std::string_view Name);   // "none", "odd", "even"
std::optional<uint8_t> StopBitsIndexOf(std::string_view Text); // "1", "2"
std::string_view ParityName(uint8_t ParityIndex);              // "none", "odd", "even", or "?"
std::string_view StopBitsName(uint8_t StopBitsIndex);          // "1", "1.5", "2"

// "ADDR" or "ADDR:PORT": dotted-decimal IPv4 and a port 1 to 65535 (5020 when left out).
// Gives a message for people when the text is none, and leaves Choice as it was.
std::optional<std::string> ParseUDPTarget(std::string_view Text, TLinkChoice& Choice);

} // namespace vexo
