/*
 * Lets callers reach the serial device through one shared pointer, which can be switched to a
 * substitute and back, and recognises COM names.
 */
#include "platform/SerialApi.h"
#include "platform/SystemSerial_p.h"

namespace vexo {
namespace {
std::string UpperAscii(std::string S) {
    for (char& C : S)
        if (C >= 'a' && C <= 'z')
            C = static_cast<char>(C - 'a' + 'A');
    return S;
}
} // namespace

bool detail::HasComPrefix(const std::string& Name) {
    // "COM" alone does not count, and what follows is left unchecked.
    return Name.size() > 3 && UpperAscii(Name.substr(0, 3)) == "COM";
}

TSerialApi& SerialApi() {
    return *detail::ActiveSerialApi;
}
void SetSerialApi(TSerialApi* A) {
    detail::ActiveSerialApi = A ? A : &detail::SystemSerialApi();
}

} // namespace vexo
