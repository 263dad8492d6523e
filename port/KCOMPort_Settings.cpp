// The port's ten link settings in the settings file, under keys made of its Name and a suffix.
#include "port/KCOMPort.h"

#include "settings/InfFiles.h"
#include "settings/Util.h"

namespace vexo {
namespace {
constexpr std::string_view Section = DefaultSection;
}

void TCOMPort::ReadSettings() {
    if (IniFileName.empty() || SettingsLoaded)
        return;
    OpenInf(IniFileName);
    // Out-of-range numbers keep only their low bits, as the fields hold them.
    PortName = ReadInfString(Section, Name + "_Port", "COM1");
    BaudIndex = static_cast<uint8_t>(ReadInfInteger(Section, Name + "_Baud", 5));
    ParityIndex = static_cast<uint8_t>(ReadInfInteger(Section, Name + "_Parity", 2));
    StopBitsIndex = static_cast<uint8_t>(ReadInfInteger(Section, Name + "_StopBits", 0));
    FUDPMode = ReadInfBool(Section, Name + "_UDPMode", false);
    IPAddress = ReadInfString(Section, Name + "_IPAddress", "192.168.0.1");
    UDPPort = static_cast<uint16_t>(ReadInfInteger(Section, Name + "_UDPPort", 5020));
    ModProtocoll =
        static_cast<TMBProtocoll>(static_cast<uint8_t>(ReadInfInteger(Section, Name + "_Protocoll", 0)));
    ModAddr = static_cast<uint8_t>(ReadInfInteger(Section, Name + "_ID", 1));
    ModByteOrder =
        static_cast<TMBByteOrder>(static_cast<uint8_t>(ReadInfInteger(Section, Name + "_DataAlignment", 1)));
    CloseInf();
    SettingsLoaded = true;
}

void TCOMPort::WriteSettings() {
    if (IniFileName.empty())
        return;
    OpenInf(IniFileName);
    WriteInfString(Section, Name + "_Port", PortName);
    WriteInfInteger(Section, Name + "_Baud", BaudIndex);
    WriteInfInteger(Section, Name + "_Parity", ParityIndex);
    WriteInfInteger(Section, Name + "_StopBits", StopBitsIndex);
    WriteInfBool(Section, Name + "_UDPMode", FUDPMode);
    WriteInfString(Section, Name + "_IPAddress", IPAddress);
    WriteInfInteger(Section, Name + "_UDPPort", UDPPort);
    WriteInfInteger(Section, Name + "_Protocoll", static_cast<uint8_t>(ModProtocoll));
    WriteInfInteger(Section, Name + "_ID", ModAddr);
    WriteInfInteger(Section, Name + "_DataAlignment", static_cast<uint8_t>(ModByteOrder));
    CloseInf();
}

} // namespace vexo
