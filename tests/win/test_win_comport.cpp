// One exchange with the board over a real Win32 serial handle: the COM name that the harness
// maps to the pseudo-terminal of the board simulator (VEXO_TEST_COM, for example COM200).
#include "port/KCOMPort.h"
#include "port/LinkFacts.h"
#include "protocol/BoardProtocol.h"
#include "tests/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <windows.h>

using namespace vexo;

namespace {

TEST(ComPortUnderWine, GetADCsAndSetPWMOverTheMappedPort) {
    const char* Com = std::getenv("VEXO_TEST_COM");
    if (!Com)
        GTEST_SKIP() << "VEXO_TEST_COM names no port mapped to a pseudo-terminal of the test's own";
    test::ScopedConfigHome Home;
    Home.SetIni(std::string("[DEFAULT]\r\nCOMPORT1_UDPMODE=0\r\nCOMPORT1_PORT=") + Com +
                "\r\nCOMPORT1_BAUD=8\r\nCOMPORT1_PARITY=0\r\nCOMPORT1_STOPBITS=0\r\n");
    TCOMPort Port(nullptr);
    Port.Name = "COMPort1";
    ASSERT_TRUE(Port.Open()) << DescribeLinkFailure(Port.LastFailure());
    EXPECT_EQ(Port.Dcb.BaudRate, 115200u);
    // What arrives is checked here, not when: on a busy machine Wine may hand on a reply, or
    // the rest of one, later than the default waits allow.
    Port.TimeOut = 3000;
    Port.ShortTimeOut = 500;

    const auto Pwm = EncodeSetPWM(300, 700);
    std::copy(Pwm.begin(), Pwm.end(), Port.TxBuffer);
    ASSERT_TRUE(Port.Send(static_cast<uint16_t>(Pwm.size()))) << DescribeLinkFailure(Port.LastFailure());
    Sleep(100);
    Port.TxBuffer[0] = cmdGetADCs;
    ASSERT_TRUE(Port.Send(1)) << DescribeLinkFailure(Port.LastFailure());
    ASSERT_EQ(Port.Receive(255), ADCReplyLength) << DescribeLinkFailure(Port.LastFailure());
    EXPECT_FALSE(Port.TimedOut);
    // ADC1 and ADC2 follow the PWM values the board received.
    EXPECT_EQ(Port.RxBuffer[0] | Port.RxBuffer[1] << 8, 300);
    EXPECT_EQ(Port.RxBuffer[2] | Port.RxBuffer[3] << 8, 700);

    // With nothing sent, nothing comes: a timeout, not an error.
    Port.TimeOut = DefaultTimeoutMs;
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    Port.Close();
    EXPECT_EQ(Port.ComHandle, -1);
    for (uint8_t B : Port.RxBuffer)
        ASSERT_EQ(B, 0);
}

} // namespace
