// The port's ten link settings in the settings file, under keys made of its Name and a suffix.
#include "port/KCOMPort.h"

#include "port/LinkFacts.h"
#include "settings/InfFiles.h"
#include "settings/Util.h"

namespace vexo {
namespace {
constexpr std::string_view Section = DefaultSection;
namespace Suffix = PortKeySuffix;
} // namespace

// Loads the settings once per port. The flag is set only after CloseInf, so when OpenInf throws,
// the fields keep their values and a later call tries again. A call with no file name leaves the
// flag clear too.
void TCOMPort::ReadSettings() {
    if (IniFileName.empty() || SettingsLoaded)
        return;
    // With Name "COMPort1" and "_Baud" this gives "COMPort1_Baud"; the store ignores the case of
    // ASCII letters when it looks the key up.
    const auto Key = [this](std::string_view S) { return PortKey(Name, S); };
    OpenInf(IniFileName);
    // Out-of-range numbers keep only their low bits, as the fields hold them.
    PortName = ReadInfString(Section, Key(Suffix::Port), std::string(DefaultPortName));
    // A stored 261 becomes 5 and -1 becomes 255; a missing key or text that is no number gives the
    // default.
    BaudIndex = static_cast<uint8_t>(ReadInfInteger(Section, Key(Suffix::Baud), DefaultBaudIndex));
    ParityIndex = static_cast<uint8_t>(ReadInfInteger(Section, Key(Suffix::Parity), DefaultParityIndex));
    StopBitsIndex =
        static_cast<uint8_t>(ReadInfInteger(Section, Key(Suffix::StopBits), DefaultStopBitsIndex));
    // Any stored text but "0" reads as true, even an empty value.
    FUDPMode = ReadInfBool(Section, Key(Suffix::UDPMode), false);
    IPAddress = ReadInfString(Section, Key(Suffix::IPAddress), std::string(DefaultIPAddress));
    UDPPort = static_cast<uint16_t>(ReadInfInteger(Section, Key(Suffix::UDPPort), DefaultUDPPort));
    ModProtocoll =
        static_cast<TMBProtocoll>(static_cast<uint8_t>(ReadInfInteger(Section, Key(Suffix::Protocoll), 0)));
    ModAddr = static_cast<uint8_t>(ReadInfInteger(Section, Key(Suffix::ID), 1));
    ModByteOrder = static_cast<TMBByteOrder>(
        static_cast<uint8_t>(ReadInfInteger(Section, Key(Suffix::DataAlignment), 1)));
    // Nothing was written in this cycle, so closing saves nothing and only frees the store for the
    // next one.
    CloseInf();
    SettingsLoaded = true;
}

void TCOMPort::WriteSettings() {
    if (IniFileName.empty())
        return;
    const auto Key = [this](std::string_view S) { return PortKey(Name, S); };
    // The whole file is loaded first because CloseInf writes the whole store back; this keeps
    // other ports' keys and other sections.
    OpenInf(IniFileName);
    WriteInfString(Section, Key(Suffix::Port), PortName);
    WriteInfInteger(Section, Key(Suffix::Baud), BaudIndex);
    WriteInfInteger(Section, Key(Suffix::Parity), ParityIndex);
    WriteInfInteger(Section, Key(Suffix::StopBits), StopBitsIndex);
    WriteInfBool(Section, Key(Suffix::UDPMode), FUDPMode);
    WriteInfString(Section, Key(Suffix::IPAddress), IPAddress);
    WriteInfInteger(Section, Key(Suffix::UDPPort), UDPPort);
    WriteInfInteger(Section, Key(Suffix::Protocoll), static_cast<uint8_t>(ModProtocoll));
    WriteInfInteger(Section, Key(Suffix::ID), ModAddr);
    WriteInfInteger(Section, Key(Suffix::DataAlignment), static_cast<uint8_t>(ModByteOrder));
    CloseInf();
}

} // namespace vexo
