#include "client/LinkChoice.h"

#include "platform/Sockets.h"
#include "settings/InfFiles.h"
#include "settings/Util.h"

#include <charconv>

namespace vexo {
namespace {
constexpr std::string_view ParityNames[] = {"none", "odd", "even"};
constexpr uint8_t StopBitsTwo = 2; // index 1 is 1.5 stop bits, which the dialog does not offer

// The main window's port on IniFileName: the same keys, so the same stored link.
void AsToolPort(TCOMPort& Port, const std::string& IniFileName) {
    Port.Name = ToolPortName;
    Port.IniFileName = IniFileName;
}

// The settings a choice and a port both hold, pair by pair, so that reading a port into a choice
// and applying a choice to a port name each pair once.
template <class TChoiceT, class TPortT, class TAssign>
void EachLinkField(TChoiceT& Choice, TPortT& Port, TAssign Assign) {
    Assign(Choice.Address, Port.IPAddress);
    Assign(Choice.UDPPort, Port.UDPPort);
    Assign(Choice.Device, Port.PortName);
    Assign(Choice.BaudIndex, Port.BaudIndex);
    Assign(Choice.ParityIndex, Port.ParityIndex);
    Assign(Choice.StopBitsIndex, Port.StopBitsIndex);
}
} // namespace

std::string ToolSettingsFile() {
    return GetAppDataDir() + "vexo-test.ini";
}

TLinkChoice StoredLink(const std::string& IniFileName) {
    TCOMPort Port(nullptr);
    AsToolPort(Port, IniFileName);
    Port.ReadSettings(); // reads; the store saves only what was written
    TLinkChoice Choice;
    Choice.Kind = Port.TransportKind();
    EachLinkField(Choice, Port, [](auto& ChoiceField, const auto& PortField) { ChoiceField = PortField; });
    Choice.Source = IniFileName;
    Port.IniFileName.clear(); // and nothing on the way out either
    // A stored value never holds a line break, so this default tells a missing key apart.
    OpenInf(IniFileName);
    const bool ModeStored =
        ReadInfString(DefaultSection, PortKey(ToolPortName, PortKeySuffix::UDPMode), "\n") != "\n";
    CloseInf(); // nothing was written, so nothing is saved
    if (!ModeStored) {
        Choice.Kind = TTransportKind::UDP;
        Choice.FirstRun = true;
    }
    return Choice;
}

void EditStoredLink(const std::string& IniFileName, uint8_t Language, bool FirstRun) {
    TCOMPort Port(nullptr);
    AsToolPort(Port, IniFileName);
    Port.Language = Language;
    if (FirstRun)
        Port.SetUDPMode(true);
    (void)Port.Configure(); // a cancelled dialog or a link that does not open changes nothing more
    Port.Close();
}

void ApplyLink(const TLinkChoice& Choice, TCOMPort& Port) {
    Port.Close();
    if (Port.Name.empty())
        Port.Name = ToolPortName;
    Port.IniFileName.clear(); // ReadSettings and WriteSettings do nothing without a file
    Port.SettingsLoaded = true;
    Port.SetUDPMode(Choice.Kind == TTransportKind::UDP);
    EachLinkField(Choice, Port, [](const auto& ChoiceField, auto& PortField) { PortField = ChoiceField; });
    Port.ShortTimeOut = Choice.QuietTimeMs;
    Port.TimeOut = Choice.TimeoutMs;
}

std::string DescribeLink(const TLinkChoice& Choice) {
    if (Choice.Kind == TTransportKind::UDP)
        return "udp " + Choice.Address + ":" + std::to_string(Choice.UDPPort);
    std::string Rate = Choice.BaudIndex < std::size(BaudRates)
                           ? std::to_string(BaudRates[Choice.BaudIndex])
                           : "rate index " + std::to_string(Choice.BaudIndex);
    const char Parity = Choice.ParityIndex < std::size(ParityNames) ? "NOE"[Choice.ParityIndex] : '?';
    return "serial " + Choice.Device + " " + Rate + " 8" + Parity +
           std::string(StopBitsName(Choice.StopBitsIndex)) + ", quiet time " +
           std::to_string(Choice.QuietTimeMs) + " ms";
}

std::optional<uint8_t> BaudIndexOf(uint32_t Rate) {
    for (uint8_t I = 0; I < std::size(BaudRates); ++I)
        if (BaudRates[I] == Rate)
            return I;
    return std::nullopt;
}

std::optional<uint8_t> ParityIndexOf(std::string_view Name) {
    for (uint8_t I = 0; I < std::size(ParityNames); ++I)
        if (ParityNames[I] == Name)
            return I;
    return std::nullopt;
}

std::optional<uint8_t> StopBitsIndexOf(std::string_view Text) {
    if (Text == "1")
        return 0;
    if (Text == "2")
        return StopBitsTwo;
    return std::nullopt;
}

std::string_view StopBitsName(uint8_t StopBitsIndex) {
    return StopBitsIndex == 0 ? "1" : StopBitsIndex == 1 ? "1.5" : "2";
}

std::string_view ParityName(uint8_t ParityIndex) {
    return ParityIndex < std::size(ParityNames) ? ParityNames[ParityIndex] : "?";
}

std::optional<std::string> ParseUDPTarget(std::string_view Text, TLinkChoice& Choice) {
    const size_t Colon = Text.find(':');
    const std::string Host(Text.substr(0, Colon));
    uint32_t Address = 0;
    if (!ParseIPv4(Host, Address))
        return "'" + Host +
               "' is not a dotted-decimal IPv4 address (four numbers 0 to 255, such as 192.168.0.1)";
    uint16_t Port = DefaultUDPPort;
    if (Colon != std::string_view::npos) {
        const std::string_view PortText = Text.substr(Colon + 1);
        unsigned Value = 0;
        const auto [End, Error] = std::from_chars(PortText.data(), PortText.data() + PortText.size(), Value);
        if (PortText.empty() || Error != std::errc() || End != PortText.data() + PortText.size() ||
            Value < 1 || Value > 65535)
            return "'" + std::string(PortText) + "' is not a UDP port (1 to 65535)";
        Port = static_cast<uint16_t>(Value);
    }
    Choice.Kind = TTransportKind::UDP;
    Choice.Address = Host;
    Choice.UDPPort = Port;
    return std::nullopt;
}

} // namespace vexo
