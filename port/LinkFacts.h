#pragma once
// The link's facts, each named once: the serial rates, the settings of a first run, the waits,
// what the tool asks of a reply and of the PWM pace, the name of the tool's own port and the
// keys made from a port's name. The programs' help texts, the serial dialog and the clients
// take them from here, and a test holds every text a person sees against them. The board
// simulator keeps its own copies on purpose: it shares no code with what it tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace vexo {

// Indexed by a port's BaudIndex; an index beyond the table keeps the rate the device reported.
inline constexpr uint32_t BaudRates[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}; // bits/s

// What a port's settings are when the settings file holds none.
constexpr std::string_view DefaultPortName = "COM1";
constexpr uint8_t DefaultBaudIndex = 5;     // 19200 bits/s
constexpr uint8_t DefaultParityIndex = 2;   // even
constexpr uint8_t DefaultStopBitsIndex = 0; // one
constexpr std::string_view DefaultIPAddress = "192.168.0.1";
constexpr uint16_t DefaultUDPPort = 5020;

// A port's own waits until someone sets others.
constexpr uint32_t DefaultTimeoutMs = 200;  // milliseconds: longest wait for a reply to begin (TimeOut)
constexpr uint32_t DefaultQuietTimeMs = 50; // milliseconds: silence that ends a serial reply (ShortTimeOut)

// What the tool asks of the board.
constexpr uint16_t ReplyLimit = 255; // bytes asked of Receive, so that a longer reply is seen whole
constexpr uint32_t PWMGapMs = 50;    // milliseconds at least between two "set PWM" frames

// The main window's port: its settings keys, and so every program's view of the stored link,
// begin with this name (COMPORT1_...).
constexpr std::string_view ToolPortName = "COMPort1";

// What follows a port's name in each of its keys; the suffix carries the underscore.
namespace PortKeySuffix {
constexpr std::string_view Port = "_Port";
constexpr std::string_view Baud = "_Baud";
constexpr std::string_view Parity = "_Parity";
constexpr std::string_view StopBits = "_StopBits";
constexpr std::string_view UDPMode = "_UDPMode";
constexpr std::string_view IPAddress = "_IPAddress";
constexpr std::string_view UDPPort = "_UDPPort";
constexpr std::string_view Protocoll = "_Protocoll";
constexpr std::string_view ID = "_ID";
constexpr std::string_view DataAlignment = "_DataAlignment";
} // namespace PortKeySuffix

// The key of a port named PortName: PortKey("COMPort1", PortKeySuffix::UDPMode) is
// "COMPort1_UDPMode", which the settings store keeps as COMPORT1_UDPMODE.
std::string PortKey(std::string_view PortName, std::string_view Suffix);

// The rates for people, in the table's order: "600, 1200, ..., 57600" then LastSeparator
// then "115200".
std::string RateList(std::string_view LastSeparator);

} // namespace vexo
