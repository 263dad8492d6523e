#pragma once
// The board's wire protocol. A command is its command byte, followed for "set PWM" by PWM1 and
// PWM2 as 16-bit little-endian values; "get ADCs" is answered with ADC1 to ADC4, signed 16-bit
// little-endian. There is no header, device address, length field or checksum, so a frame is
// known by its command byte and its length alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vexo {

constexpr uint8_t cmdGetADCs = 10; // the byte alone; answered with the ADC reply
constexpr uint8_t cmdSetPWM = 11;  // then PWM1 and PWM2; no reply

constexpr size_t GetADCsLength = 1;                // bytes
constexpr size_t SetPWMLength = 5;                 // bytes
constexpr size_t ADCChannels = 4;                  // ADC1 to ADC4
constexpr size_t ADCReplyLength = 2 * ADCChannels; // bytes; a reply of any other length is rejected

using TADCValues = std::array<int16_t, ADCChannels>;
using TADCReply = std::array<uint8_t, ADCReplyLength>;
using TSetPWMFrame = std::array<uint8_t, SetPWMLength>;

struct TPWMValues {
    uint16_t Pwm1;
    uint16_t Pwm2;
    friend bool operator==(const TPWMValues&, const TPWMValues&) = default;
};

constexpr TSetPWMFrame EncodeSetPWM(uint16_t Pwm1, uint16_t Pwm2) {
    return {cmdSetPWM, static_cast<uint8_t>(Pwm1 & 0xFF), static_cast<uint8_t>(Pwm1 >> 8),
            static_cast<uint8_t>(Pwm2 & 0xFF), static_cast<uint8_t>(Pwm2 >> 8)};
}

// The two values of a whole "set PWM" frame; nothing for any other frame.
constexpr std::optional<TPWMValues> DecodeSetPWM(std::span<const uint8_t> Frame) {
    if (Frame.size() != SetPWMLength || Frame[0] != cmdSetPWM)
        return std::nullopt;
    return TPWMValues{static_cast<uint16_t>(Frame[1] | Frame[2] << 8),
                      static_cast<uint16_t>(Frame[3] | Frame[4] << 8)};
}

constexpr TADCReply EncodeADCReply(const TADCValues& Values) {
    TADCReply Reply{};
    for (size_t I = 0; I < ADCChannels; ++I) {
        const auto Word = static_cast<uint16_t>(Values[I]);
        Reply[2 * I] = static_cast<uint8_t>(Word & 0xFF);
        Reply[2 * I + 1] = static_cast<uint8_t>(Word >> 8);
    }
    return Reply;
}

// The four values of a reply of exactly ADCReplyLength bytes; nothing for any other length.
constexpr std::optional<TADCValues> DecodeADCReply(std::span<const uint8_t> Reply) {
    if (Reply.size() != ADCReplyLength)
        return std::nullopt;
    TADCValues Values{};
    for (size_t I = 0; I < ADCChannels; ++I)
        Values[I] = static_cast<int16_t>(static_cast<uint16_t>(Reply[2 * I] | Reply[2 * I + 1] << 8));
    return Values;
}

} // namespace vexo
