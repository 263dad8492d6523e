// The serial link on Linux: the system's own calls on pseudo-terminals
// (the open and its refusals, exclusive use, the line rate, the waits in the kernel, RTS, the
// descriptors) and against the board simulator. The port's logic on the fake device is in
// test_serial.cpp.
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"

#include "platform/Fd.h"
#include "platform/SerialApi.h"
#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

using namespace vexo;
using test::Bytes;

namespace {

// A pseudo-terminal made by the test: the port opens its other side.
class Pty {
public:
    // The other side can be opened only after grantpt and unlockpt. ptsname returns a static
    // buffer that the next call overwrites, so the path is copied into a string at once. O_NOCTTY
    // keeps the terminal from becoming the test's controlling one.
    Pty() {
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(Master);
        unlockpt(Master);
        Path = ptsname(Master);
    }
    ~Pty() { CloseMaster(); }
    // What is written here arrives as the port's input, as if the board had sent it.
    void Write(const Bytes& B) {
        ASSERT_EQ(write(Master, B.data(), B.size()), static_cast<ssize_t>(B.size()));
    }
    // Closing this side hangs up the other, which is how a test makes the device vanish. Setting
    // -1 lets the destructor run after an early close without closing the same number twice.
    void CloseMaster() {
        if (Master >= 0)
            close(Master);
        Master = -1;
    }
    int Master;
    std::string Path;
};

class SerialPty : public ::testing::Test {
protected:
    // Writes the settings but opens nothing. Other ports named COMPort1 read the same file at
    // their own Open, so one call can serve several ports.
    void Configure(const std::string& PortPath, int StopBits = 0) {
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + PortPath +
                    "\r\nCOMPORT1_STOPBITS=" + std::to_string(StopBits) + "\r\n");
        Port.Name = "COMPort1";
    }
    test::ScopedConfigHome Home;
    TCOMPort Port{nullptr};
};

TEST_F(SerialPty, OpenIsExclusive) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    EXPECT_GE(Port.ComHandle, 0);
    // Same process, but a separate open: a flock lock belongs to the open file description, so it
    // conflicts here just as it would between two programs.
    TCOMPort Second(nullptr);
    Second.Name = "COMPort1";
    EXPECT_FALSE(Second.Open());
    // Root passes the terminal's exclusive flag and meets the lock instead.
    EXPECT_EQ(Second.LastFailure().Cause, TLinkCause::HeldByAnotherProgram);
    EXPECT_EQ(Second.LastFailure().Target, T.Path);
    Port.Close();
    EXPECT_TRUE(Second.Open()) << "free again once closed";
}

// The exclusive flag belongs to the terminal, not to the descriptor that set it. If a refused Open
// set it and then gave up on the lock, it would go on shutting out other users while somebody else
// holds the terminal.
TEST_F(SerialPty, OpenRefusedByAnotherProgramsLockLeavesTheTerminalShareable) {
    Pty T;
    Configure(T.Path);
    // Another program holds the lock but has not made the terminal exclusive.
    const int Holder = open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Holder, 0);
    ASSERT_EQ(flock(Holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(Port.Open());
    // Neither of the values the call can report, so the 0 below must have come from the kernel.
    int Exclusive = -1;
    ASSERT_EQ(ioctl(Holder, TIOCGEXCL, &Exclusive), 0);
    EXPECT_EQ(Exclusive, 0) << "a refused open must not leave the terminal exclusive";
    // Closing the only descriptor of this open also releases its lock, which the last check of the
    // test needs.
    close(Holder);
    // Root passes TIOCEXCL, so check an ordinary user's open as well.
    if (geteuid() == 0) {
        // Without this the dropped user in the child could be stopped by the file mode and never
        // get as far as the exclusive flag.
        ASSERT_EQ(chmod(T.Path.c_str(), 0666), 0);
    }
    // In a child, because dropped privileges cannot be regained for the tests that follow. Its
    // codes: 0 opened, 1 EBUSY, 2 privileges not dropped, 3 another error. Only 1 is held against
    // the port.
    const int Code = test::RunInChild([&] {
        if (!test::DropPrivileges())
            return 2;
        const int Fd = open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Fd < 0)
            return errno == EBUSY ? 1 : 3;
        close(Fd);
        return 0;
    });
    EXPECT_NE(Code, 1) << "later opens fail with EBUSY";
    EXPECT_TRUE(Port.Open()) << "free once the holder has gone";
}

// The line rate each BaudIndex leaves on a terminal that runs at 1,000,000 bd, a rate the
// port's list does not hold.
struct RateCase {
    const char* Name;
    int BaudIndex;
    // The rate expected afterwards, as a termios constant.
    speed_t Speed;
};
void PrintTo(const RateCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class SerialRate : public SerialPty, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SerialRate, OfTheDeviceIsKeptBeyondTheList) {
    Pty T;
    // Opened before the port, which makes the terminal exclusive and would shut out an ordinary
    // user's later open. It is kept to read the rate back at the end.
    const int Setter = open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Setter, 0);
    termios Tio{};
    ASSERT_EQ(tcgetattr(Setter, &Tio), 0);
    ASSERT_EQ(cfsetspeed(&Tio, B1000000), 0);
    ASSERT_EQ(tcsetattr(Setter, TCSANOW, &Tio), 0);
    // Written out here because Configure has no setting for the baud index.
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + T.Path +
                "\r\nCOMPORT1_BAUD=" + std::to_string(GetParam().BaudIndex) + "\r\nCOMPORT1_PARITY=0\r\n");
    Port.Name = "COMPort1";
    ASSERT_TRUE(Port.Open()) << DescribeLinkFailure(Port.LastFailure());
    EXPECT_EQ(Port.BaudIndex, GetParam().BaudIndex);
    // Reads the terminal anew, since Tio still holds the rate set before the open.
    ASSERT_EQ(tcgetattr(Setter, &Tio), 0);
    // Output and input rates are stored separately, so both are checked.
    EXPECT_EQ(cfgetospeed(&Tio), GetParam().Speed);
    EXPECT_EQ(cfgetispeed(&Tio), GetParam().Speed);
    close(Setter);
}

// Indexes 9 and 200 lie past the list's last index, 8, and keep the device's rate; 5 and 8 show
// that an index in the list does replace it.
INSTANTIATE_TEST_SUITE_P(Table, SerialRate,
                         ::testing::Values(RateCase{"index_9_keeps_it", 9, B1000000},
                                           RateCase{"index_200_keeps_it", 200, B1000000},
                                           RateCase{"index_5_sets_19200", 5, B19200},
                                           RateCase{"index_8_sets_115200", 8, B115200}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

#if defined(__x86_64__)
// Counts the calls that drop RTS (TIOCMBIC) and wait for the transmitter (tcdrain, TCSBRK),
// and lets them succeed without reaching the device.
volatile sig_atomic_t LineCalls = 0;
// Runs in place of the trapped call. RAX carries a system call's return value on x86-64, so
// setting it to 0 makes the caller see success.
void CountLineCall(int, siginfo_t*, void* Context) {
    LineCalls = LineCalls + 1;
    static_cast<ucontext_t*>(Context)->uc_mcontext.gregs[REG_RAX] = 0;
}
// The handler goes in before the filter, because a trapped call without one would kill the
// process. A filter cannot be taken off again, so this belongs in a child process.
bool TrapLineCalls() {
    struct sigaction Sa {};
    Sa.sa_sigaction = CountLineCall;
    Sa.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &Sa, nullptr) != 0)
        return false;
    // Jump numbers are instructions to skip, if equal and if not. A foreign architecture or a call
    // other than ioctl reaches an ALLOW. For ioctl the second argument, the request, is compared:
    // TIOCMBIC skips two instructions and TCSBRK one, and both land on the TRAP at the end; other
    // requests fall through to the ALLOW before it.
    sock_filter Filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCMBIC, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TCSBRK, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog Program{static_cast<unsigned short>(std::size(Filter)), Filter};
    // The kernel takes a filter from an ordinary user only after no-new-privileges is set, so the
    // order of the two calls matters.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Program) == 0;
}

TEST_F(SerialPty, RtsIsDroppedOnceAfterASendNotInEveryPoll) {
    Pty T; // a pseudo-terminal has no RS-485 mode, so the port raises and drops RTS itself
    Configure(T.Path);
    const int Code = test::RunInChild([&] {
        if (!TrapLineCalls())
            return 100;
        if (!Port.Open())
            return 101;
        // Drops whatever Open itself counted.
        LineCalls = 0;
        Port.TxBuffer[0] = cmdGetADCs;
        Port.Send(1);
        const int AfterSend = LineCalls;
        // With no time allowed each Receive gives up almost at once, so the ten calls act as quick
        // polls.
        Port.TimeOut = 0;
        for (int I = 0; I < 10; ++I)
            Port.Receive(255);
        const int AfterPolls = LineCalls;
        Port.Close();
        // One drain and one drop after the send; nothing in the polls or at close.
        if (AfterSend != 2)
            return 10 + std::min(AfterSend, 9);
        // The caps keep the code ranges apart within an exit status, which holds 8 bits: the send
        // gives at most 10 + 9 = 19 and the polls at most 20 + 79 = 99, below the 100 and 101 for
        // a failed setup.
        if (AfterPolls != AfterSend)
            return 20 + std::min(AfterPolls - AfterSend, 79);
        return LineCalls == AfterPolls ? 0 : 1;
    });
    EXPECT_EQ(Code, 0) << "10+n: n calls in the send; 20+n: n calls in the polls; 1: calls at close";
}
#else
TEST_F(SerialPty, RtsIsDroppedOnceAfterASendNotInEveryPoll) {
    GTEST_SKIP() << "the system-call counter is written for x86-64 only";
}
#endif

// The quiet time is waited out in the kernel: bytes already queued must not end a wait at
// once (it would spin), and new bytes must end it early.
TEST_F(SerialPty, WaitEndsOnNewInputNotOnInputAlreadyQueued) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open()); // raw mode, so that every byte counts at once
    // The system layer is called directly, because Receive would read the queued bytes and hide
    // how a single wait behaves.
    TSerialApi& Api = SerialApi();
    const int H = Port.ComHandle;
    T.Write({1, 2, 3});
    uint32_t Errors = 0;
    TComStat Stat;
    // Bytes may take a moment to cross the pseudo-terminal; 200 rounds of 10 ms allow about two
    // seconds.
    for (int I = 0; I < 200 && Stat.cbInQue < 3; ++I) {
        ASSERT_TRUE(Api.ClearCommError(H, Errors, Stat));
        Api.WaitForInput(H, 10);
    }
    ASSERT_EQ(Stat.cbInQue, 3u);
    Api.WaitForInput(H, 0); // whatever the arrival left pending
    auto Start = std::chrono::steady_clock::now();
    Api.WaitForInput(H, 40);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(40))
        << "three bytes queued and nothing new";
    // The delay lets the wait below begin first, so that the byte arrives in the middle of it.
    std::thread Late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        T.Write({4});
    });
    Start = std::chrono::steady_clock::now();
    // Far longer than the 5 seconds allowed below: a wait that missed the byte fails clearly,
    // while a slow machine still passes.
    Api.WaitForInput(H, 10000);
    const auto Took = std::chrono::steady_clock::now() - Start;
    // Joined before the next ASSERT, since leaving the test with a thread still joinable would end
    // the whole program.
    Late.join();
    EXPECT_LT(Took, std::chrono::milliseconds(5000)) << "the new byte ends the wait";
    ASSERT_TRUE(Api.ClearCommError(H, Errors, Stat));
    EXPECT_EQ(Stat.cbInQue, 4u) << "and nothing was read";
}

// The count also takes in the entries "." and ".." and the descriptor opendir uses. They are there
// on each call, so two counts can be compared, but one alone is not the exact number.
size_t OpenDescriptors() {
    size_t N = 0;
    DIR* D = opendir("/proc/self/fd");
    while (readdir(D))
        ++N;
    closedir(D);
    return N;
}

TEST(OwnedDescriptor, ClosedOnTheWayOutUnlessReleased) {
    // Keeps the bare number after its owner has gone, so that the kernel can be asked about it.
    int Raw = -1;
    {
        TFd Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(Fd);
        Raw = Fd.Get();
    }
    // F_GETFD changes nothing and fails on a number that is not open. The check must come before
    // anything else is opened, as the kernel gives out the lowest free number again.
    EXPECT_EQ(fcntl(Raw, F_GETFD), -1) << "closed at the end of its scope";
    {
        TFd Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        // The move empties Fd, so a single owner is left and the descriptor cannot be closed
        // twice.
        TFd Moved(std::move(Fd));
        EXPECT_FALSE(Fd);
        // From here the test owns the descriptor and has to close it itself, as it does at the
        // end.
        Raw = Moved.Release();
    }
    EXPECT_NE(fcntl(Raw, F_GETFD), -1) << "released, so still open";
    close(Raw);
}

TEST_F(SerialPty, CloseGivesTheDeviceBack) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    // Copied first, because Close sets ComHandle to -1.
    const int Handle = Port.ComHandle;
    Port.Close();
    EXPECT_EQ(fcntl(Handle, F_GETFD), -1) << "the device's descriptor is closed";
    EXPECT_EQ(errno, EBADF);
}

// Covers refusals at two stages: the pseudo-terminal is already held, and /dev/null opens but is
// no terminal. In both the descriptor must be closed on the way out.
TEST_F(SerialPty, RefusedOpensLeaveNoDescriptorBehind) {
    Pty T;
    TCOMPort Holder(nullptr);
    Holder.Name = "COMPort1";
    Configure(T.Path);
    ASSERT_TRUE(Holder.Open());
    // Counted with the holder already open, so only what the refused opens leave behind can change
    // it.
    const size_t Before = OpenDescriptors();
    for (const std::string& Path : {T.Path, std::string("/dev/null")}) {
        Configure(Path);
        // A new port for each path, so that it reads the settings just written. It is still alive
        // when the descriptors are counted, so its destructor cannot cover up a leak.
        TCOMPort Refused(nullptr);
        Refused.Name = "COMPort1";
        EXPECT_FALSE(Refused.Open()) << Path;
        EXPECT_EQ(OpenDescriptors(), Before) << Path;
    }
}

// What an open on the real system calls gives, and why. "{pty}" stands for a fresh
// pseudo-terminal's path.
struct OpenCase {
    const char* Name;
    const char* Path;
    // Appended after the port's line, each ending in a line break of its own.
    const char* Settings; // more lines for the settings file
    bool LockedElsewhere; // another program holds the device's lock
    const char* Cause;    // the cause line, with {pty} for the path
};
void PrintTo(const OpenCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class SerialOpen : public SerialPty, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SerialOpen, GivesItsCause) {
    Pty T;
    // Takes a copy and replaces the first "{pty}", five characters long; text without the mark
    // comes back unchanged.
    auto Fill = [&](std::string S) {
        if (const size_t At = S.find("{pty}"); At != std::string::npos)
            S.replace(At, 5, T.Path);
        return S;
    };
    const std::string Path = Fill(GetParam().Path);
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + Path + "\r\n" + GetParam().Settings);
    Port.Name = "COMPort1";
    // Owns the lock's descriptor, so the lock goes at the end of the test even when an assertion
    // leaves it early.
    TFd Holder;
    if (GetParam().LockedElsewhere) {
        Holder.Reset(open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_EQ(flock(Holder.Get(), LOCK_EX | LOCK_NB), 0);
    }
    // The expected cause also says whether the open should work, so a row cannot contradict
    // itself.
    const bool Expected = std::string(GetParam().Cause) == "None";
    EXPECT_EQ(Port.Open(), Expected);
    EXPECT_EQ(Port.ComHandle >= 0, Expected);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), Fill(GetParam().Cause));
}

// The locked row gets as far as flock because its holder has not made the terminal exclusive. The
// last three rows show that a stop-bit or parity code the port cannot apply fails the open instead
// of being replaced by another setting.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialOpen,
    ::testing::Values(
        OpenCase{"opens", "{pty}", "", false, "None"},
        OpenCase{"missing_device", "/nonexistent/ttyX", "", false, "System open ENOENT /nonexistent/ttyX"},
        OpenCase{"not_a_terminal", "/dev/null", "", false, "NotASerialDevice isatty ENOTTY /dev/null"},
        OpenCase{"locked_by_another_program", "{pty}", "", true, "HeldByAnotherProgram flock EAGAIN {pty}"},
        OpenCase{"one_and_a_half_stop_bits", "{pty}", "COMPORT1_STOPBITS=1\r\n", false,
                 "OneAndAHalfStopBits tcsetattr EINVAL {pty}"},
        OpenCase{"stop_bits_code_3", "{pty}", "COMPORT1_STOPBITS=3\r\n", false,
                 "StopBitsUnknown tcsetattr EINVAL {pty}"},
        OpenCase{"mark_parity", "{pty}", "COMPORT1_PARITY=3\r\n", false,
                 "ParityUnsupported tcsetattr EINVAL {pty}"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SerialPty, PermissionDeniedNamesTheGroupThatOpensDevices) {
    if (!test::CanTestRefusedPermissions())
        GTEST_SKIP() << "root cannot be dropped here, and root passes every permission check";
    Pty T;
    // No permission bits at all, so any user but root gets EACCES.
    ASSERT_EQ(chmod(T.Path.c_str(), 0), 0);
    const int Code = test::RunInChild([&] {
        if (!test::DropPrivileges())
            return 2;
        TCOMPort P(nullptr);
        // Without a settings file the port keeps what is set in its fields, so the path is given
        // directly on the next line.
        P.IniFileName.clear(); // the settings folder is closed to the dropped user
        P.PortName = T.Path;
        if (P.Open())
            return 3;
        if (test::CauseLine(P.LastFailure()) != "System open EACCES " + T.Path)
            return 4;
        // Compares the whole text, so a change to its wording has to be made here too.
        return DescribeLinkFailure(P.LastFailure()) ==
                       "open " + T.Path +
                           ": Permission denied; the device's group, usually dialout, must include the user"
                   ? 0
                   : 5;
    });
    EXPECT_EQ(Code, 0) << "3: it opened; 4: another cause; 5: another text";
}

TEST_F(SerialPty, ReceiveReadsAtMostNAndLeavesTheRest) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    T.Write(Bytes(20, 7));
    // Lets all 20 bytes arrive, so the first Receive has more waiting than it may take.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Port.Receive(8), 8);
    EXPECT_EQ(Port.Receive(255), 12);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    // The default limit on the real clock; it is a lower bound only, since a busy machine may take
    // longer.
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(200));
}

TEST_F(SerialPty, VanishingDeviceEndsTheWaitAtOnce) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    // Long enough to tell the causes apart: the device goes after about 50 ms, and a wait that
    // missed it would run to 5 seconds, twice the bound below.
    Port.TimeOut = 5000;
    std::thread Pull([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        T.CloseMaster();
    });
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Port.Receive(255), 0);
    Pull.join();
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(2500));
    // The port still counts as open here, so Send has to report the dead device by failing, and
    // Close has to manage without it.
    EXPECT_FALSE(Port.Send(1));
    Port.Close();
    EXPECT_EQ(Port.ComHandle, -1);
}

TEST_F(SerialPty, ExchangeWithTheBoardSimulator) {
    test::BoardProcess Board({"--pty", "--adc4", "321"});
    ASSERT_FALSE(Board.PtyPath().empty());
    Configure(Board.PtyPath());
    ASSERT_TRUE(Port.Open());
    const TSetPWMFrame Pwm = EncodeSetPWM(500, 1023);
    std::copy(Pwm.begin(), Pwm.end(), Port.TxBuffer);
    EXPECT_TRUE(Port.Send(SetPWMLength));
    // The simulator's own line proves that the frame arrived whole and that both values were
    // decoded, before the next request goes out.
    ASSERT_TRUE(Board.WaitForLine("set PWM 500 1023"));
    Port.TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port.Send(GetADCsLength));
    ASSERT_EQ(Port.Receive(255), ADCReplyLength);
    const auto Values = DecodeADCReply({Port.RxBuffer, ADCReplyLength});
    // Decoding may give no value, so this is checked before the result is dereferenced.
    ASSERT_TRUE(Values);
    // The simulator's first channel returns the first PWM value just set. Index 3 is the fourth
    // channel, given as --adc4 when the simulator was started.
    EXPECT_EQ((*Values)[0], 500);
    EXPECT_EQ((*Values)[3], 321);
}

TEST_F(SerialPty, SplitReplyIsOneReplyUnlessTheGapIsLonger) {
    {
        // The reply pauses for 15 ms after its third byte, well within the quiet time of 50, so
        // all 8 bytes count as one reply.
        test::BoardProcess Board({"--pty", "--split-at", "3", "--gap", "15"});
        Configure(Board.PtyPath());
        ASSERT_TRUE(Port.Open());
        Port.TxBuffer[0] = cmdGetADCs;
        Port.Send(1);
        EXPECT_EQ(Port.Receive(255), 8);
        Port.Close();
    }
    {
        // Now the pause is longer than the quiet time. The first Receive ends about 50 ms after
        // the third byte, and the other 5 bytes follow some 150 ms later, still within the second
        // call's limit of 200.
        test::BoardProcess Board({"--pty", "--split-at", "3", "--gap", "200"});
        // A new port, because the fixture's has already read its settings, with the first
        // simulator's path.
        TCOMPort Other(nullptr);
        Other.Name = "COMPort1";
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + Board.PtyPath() + "\r\n");
        ASSERT_TRUE(Other.Open());
        Other.TxBuffer[0] = cmdGetADCs;
        Other.Send(1);
        EXPECT_EQ(Other.Receive(255), 3);
        EXPECT_EQ(Other.Receive(255), 5);
    }
}

TEST_F(SerialPty, BoardSurvivesJunk) {
    test::BoardProcess Board({"--pty"});
    Configure(Board.PtyPath());
    ASSERT_TRUE(Port.Open());
    // A stray byte, then 11, which begins a PWM frame, with one more byte and the rest missing.
    // The simulator's line below shows the last two as 0B 01.
    const uint8_t Junk[] = {0x42, 11, 1};
    std::copy(std::begin(Junk), std::end(Junk), Port.TxBuffer);
    Port.Send(3);
    // A byte stream has no frame marks: the unfinished PWM frame is dropped after a pause.
    ASSERT_TRUE(Board.WaitForLine("rx 0B 01  malformed"));
    Port.TxBuffer[0] = cmdGetADCs;
    Port.Send(1);
    // A full reply shows that the dropped bytes did not become part of the request that followed
    // them.
    EXPECT_EQ(Port.Receive(255), 8);
    EXPECT_TRUE(Board.Running());
}

} // namespace
