#pragma once
// The serial ports present on this machine, found without opening any.
#include <string>
#include <vector>

namespace vexo {

// "COMn" names in numeric order for the 8250-type ports that have hardware, then the other
// serial devices as full paths in natural order. SysfsRoot is normally /sys/class/tty.
std::vector<std::string> ListSerialPorts(const std::string& SysfsRoot = "/sys/class/tty");

} // namespace vexo
