#include "platform/SocketAddress_p.h"
#include "platform/Sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

namespace vexo {

using detail::Pack;
using detail::Unpack;

bool ParseIPv4(std::string_view Text, uint32_t& Address) {
    // Four decimal parts of 0 to 255 and nothing else. inet_addr() also takes octal ("010" is
    // 8), hexadecimal, fewer parts and trailing text, which would send to a host never named.
    // The text is measured, not read up to a NUL: a stored "127.0.0.1<NUL>junk" is no address.
    uint32_t Host = 0;
    size_t P = 0;
    auto Digit = [&] { return P < Text.size() && Text[P] >= '0' && Text[P] <= '9'; };
    for (int Part = 0; Part < 4; ++Part) {
        if (Part > 0 && (P == Text.size() || Text[P++] != '.'))
            return false;
        if (!Digit())
            return false;
        uint32_t Value = 0;
        for (; Digit(); ++P) {
            Value = Value * 10 + static_cast<uint32_t>(Text[P] - '0');
            if (Value > 255)
                return false;
        }
        Host = Host << 8 | Value;
    }
    if (P != Text.size())
        return false;
    Address = htonl(Host);
    return true;
}

uint32_t InetAddr(const char* Text) {
    uint32_t Address = AddressNone;
    return ParseIPv4(Text, Address) ? Address : AddressNone;
}

TPeerAddress IPv4Peer(uint32_t Address, uint16_t Port) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = Address;
    return Pack(A);
}

uint16_t PeerFamily(const TPeerAddress& Peer) {
    return Unpack(Peer).sin_family;
}
uint32_t PeerHost(const TPeerAddress& Peer) {
    return Unpack(Peer).sin_addr.s_addr;
}

} // namespace vexo
