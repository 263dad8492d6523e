/*
 * Builds four CRLF-ended settings lines, with Name as the prefix of each key.
 */
#include "harness/BoardProcess.h"

namespace vexo::harness {

std::string LoopbackIni(uint16_t Port, const std::string& Name) {
    return "[DEFAULT]\r\n" + Name + "_UDPMODE=1\r\n" + Name + "_IPADDRESS=127.0.0.1\r\n" + Name +
           "_UDPPORT=" + std::to_string(Port) + "\r\n";
}

} // namespace vexo::harness
