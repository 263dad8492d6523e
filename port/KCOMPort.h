#pragma once
// TCOMPort: the one link to the device board, over a serial device or UDP datagrams.
// A caller writes a command into TxBuffer, calls Send with its length, calls Receive with the
// longest reply it accepts and reads the reply from RxBuffer. Operations report by results and
// status fields, and LastFailure keeps why the last one failed. The link itself raises
// nothing; Open, Configure, GetUDPMode and SetUDPMode read or write the settings file, and an
// error of the settings store there passes on to the caller.
#include "platform/Component.h"
#include "platform/LinkFailure.h"
#include "platform/PeerAddress.h"
#include "platform/SerialTypes.h"
#include "port/Transport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vexo {

enum TMBProtocoll : uint8_t { mpRTU = 0, mpASCIIOmega = 1 };
enum TMBByteOrder : uint8_t { boLittleEndian = 0, boBigEndian = 1 };

constexpr uint16_t PortBufferSize = 2048; // bytes in each of TxBuffer and RxBuffer

class TCOMPort : public TComponent {
public:
    explicit TCOMPort(TComponent* AOwner);
    ~TCOMPort() override;

    // Fields, in their declaration order.
    uint8_t Language;
    std::string IniFileName;
    bool SettingsLoaded;
    bool Sending;
    bool Receiving;

private:
    bool FActive;

public:
    bool OnlyCOMPortSelectable;
    TDCB Dcb;
    TComStat ComStat;
    int ComHandle;
    uint32_t TimeOut;      // milliseconds: longest wait for the start of a reply
    uint32_t ShortTimeOut; // milliseconds: quiet time that ends a serial reply
    bool UsePM;

private:
    bool FUDPMode;

public:
    int Socket;
    TPeerAddress RemoteAddr; // the peer's IPv4 socket address, 16 bytes
    uint8_t ModAddr;
    TMBProtocoll ModProtocoll;
    TMBByteOrder ModByteOrder;
    uint16_t ModErrorRepeat;
    std::string PortName;
    uint8_t BaudIndex;
    uint8_t ParityIndex;
    uint8_t StopBitsIndex;
    std::string IPAddress;
    uint16_t UDPPort;
    bool TimedOut;
    uint8_t RxBuffer[PortBufferSize];
    uint8_t TxBuffer[PortBufferSize];

    // The serial close sequence pauses 50 ms before and after closing the device. A program
    // that ends after its close clears this: the close then waits only for the last frame to
    // leave the line, at its bit rate.
    bool ClosePauses = true;

    // Published properties with accessors.
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool GetUDPMode();
    void SetUDPMode(bool Value);

    bool Open();
    void Close();
    bool Configure();
    bool Send(uint16_t Count);
    uint16_t Receive(uint16_t Count);
    void Purge(uint8_t Fill);

    void ReadSettings();
    void WriteSettings();

    // Serial transport: puts the rate for Index into Dcb (an index beyond the table keeps the
    // rate there) and keeps Index in BaudIndex.
    void SetBaudIndex(uint8_t Index);

    // The kind of link that UDPMode chooses.
    TTransportKind TransportKind() const;

    // Why the last Open, Configure, Send or Receive failed: Cause None when it did not fail.
    // Each of them clears it when it begins.
    const TLinkFailure& LastFailure() const { return FFailure; }

private:
    friend class TTransport;
    // The one place where a failure is recorded; gives false.
    bool Fail(TLinkFailure Failure);
    TLinkFailure FFailure;

    // The transport of the mode in force, made when first needed after the mode has changed.
    TTransport& Transport();
    // Made for the mode in force; an open link keeps the one that opened it.
    std::unique_ptr<TTransport> FTransport;
};

} // namespace vexo
