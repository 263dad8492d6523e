// The serial link.
#include "KCOMPort.h"

namespace vexo {

void TCOMPort::OpenSerial() {
    FActive = false;
}
void TCOMPort::SetBaudIndex(uint8_t Index) {
    BaudIndex = Index;
}
bool TCOMPort::SendSerial(uint16_t) {
    return false;
}
uint16_t TCOMPort::ReceiveSerial(uint16_t) {
    return 0;
}
void TCOMPort::PurgeSerial() {}
void TCOMPort::CloseSerial() {
    FActive = false;
}

} // namespace vexo
