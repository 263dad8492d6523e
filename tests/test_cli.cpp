// vexo-cli run as a program against the board simulator over UDP on 127.0.0.1 and over a
// pseudo-terminal: its commands, output forms, exit statuses, signals and settings file.
#include "DecimalCases.h"
#include "PortSupport.h"
#include "TestSupport.h"
#include "UnreadableSettings.h"
#include "client/Readings.h"
#include "vexo/Version.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the command-line program as a child process and checks its exit status, its two output
// streams and the frames a simulated board logged. A test usually starts a BoardProcess, builds
// arguments naming its address or device, and calls RunCli, which spawns, reads to the end and
// reaps. Tests that must act on a running child keep a CliProcess, wait for output, send a signal
// or stall its pipe, and then call Finish. Fixtures build on CliTest, which holds the settings
// location, and row structs feed the parameterized ones. The environment is handed over at the
// spawn, so settings and variables must be in place before the child starts.
extern char** environ;

namespace vexo::test {
namespace {

// Exit is the child's own code, or 128 plus the signal number when a signal ended it, so 143 means
// SIGTERM was not handled. It is -2 when Finish gave up waiting and -1 until Finish has set it.
// Out and Err hold whatever had been read by then.
struct CliResult {
    int Exit = -1;
    std::string Out, Err;
};

// Where vexo-cli's standard output goes: a pipe read here, a full disk, nowhere (closed), or a
// pipe whose reader has already gone.
enum class StdoutTo { Pipe, FullDisk, Closed, GoneReader };

// vexo-cli started with Args, its standard output and error each read from a pipe.
class CliProcess {
public:
    // Sets up descriptors 0, 1 and 2 of the child through spawn file actions, so this process's
    // own standard streams are never touched. The choice in Out affects standard output only;
    // standard error is captured in each case, because the tests read the reason for a failure
    // there.
    explicit CliProcess(const std::vector<std::string>& Args, StdoutTo Out = StdoutTo::Pipe) {
        int OutPipe[2], ErrPipe[2];
        // Both ends are close-on-exec, so the child keeps only the copies that dup2 makes on 1 and
        // 2. Without the flag the child would also inherit the read ends, and a write after the
        // reader had gone would still find a reader: itself.
        if (pipe2(OutPipe, O_CLOEXEC) != 0 || pipe2(ErrPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t Fa;
        posix_spawn_file_actions_init(&Fa);
        // A gone reader is still a real pipe on descriptor 1. What sets it apart from the ordinary
        // case is only that the read end is closed below, before the child exists, so even its
        // first write finds nobody reading.
        if (Out == StdoutTo::Pipe || Out == StdoutTo::GoneReader)
            posix_spawn_file_actions_adddup2(&Fa, OutPipe[1], 1);
        else if (Out == StdoutTo::FullDisk)
            posix_spawn_file_actions_addopen(&Fa, 1, "/dev/full", O_WRONLY, 0);
        else
            posix_spawn_file_actions_addclose(&Fa, 1);
        // Only the Pipe case has something to read here. For the others the read end goes now and
        // is marked -1, the value by which Pump and the destructor skip a stream.
        if (Out != StdoutTo::Pipe) {
            close(OutPipe[0]);
            OutPipe[0] = -1;
        }
        posix_spawn_file_actions_adddup2(&Fa, ErrPipe[1], 2);
        // Standard input is /dev/null, so a child that reads it gets end of file at once instead
        // of waiting on the terminal the tests were started from.
        posix_spawn_file_actions_addopen(&Fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> Argv{VEXO_CLI_PATH};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        // These pointers refer to the characters inside Argv's strings, so Argv must stay
        // unchanged and alive until posix_spawn has returned. The null pointer at the end is how
        // the child finds the end of its arguments.
        std::vector<char*> Ptrs;
        for (auto& A : Argv)
            Ptrs.push_back(A.data());
        Ptrs.push_back(nullptr);
        // posix_spawn reports failure by its return value, not by errno. The result is kept in Rc
        // and tested only after the file actions and the write ends have been released, which is
        // needed whether or not the child started.
        const int Rc = posix_spawn(&Pid, VEXO_CLI_PATH, &Fa, nullptr, Ptrs.data(), environ);
        posix_spawn_file_actions_destroy(&Fa);
        // The parent has to give up its copies of the write ends. A pipe reports end of file only
        // when no writer is left, so with these open Pump would never see the streams end and
        // Finish would use up its whole time limit.
        close(OutPipe[1]);
        close(ErrPipe[1]);
        Fds[0] = OutPipe[0];
        Fds[1] = ErrPipe[0];
        if (Rc != 0)
            throw std::runtime_error("posix_spawn");
    }
    // Kills and reaps a child that Finish did not reap, for instance after a failed ASSERT left
    // the test early. SIGKILL cannot be caught or ignored, so the blocking waitpid comes to an
    // end. After a successful Finish Pid is -1 and no signal is sent to a number that may have
    // been reused.
    ~CliProcess() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        for (int Fd : Fds)
            if (Fd >= 0)
                close(Fd);
    }
    // A copy would own the same child and descriptors, and the two destructors would then kill and
    // close them twice.
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads what is there within TimeoutMs; false once both pipes have ended.
    bool Pump(int TimeoutMs) {
        // An ended stream has descriptor -1 here. poll ignores negative descriptors and leaves
        // their revents at 0, so one array serves whether one or both streams are still open.
        pollfd P[2] = {{Fds[0], POLLIN, 0}, {Fds[1], POLLIN, 0}};
        if (Fds[0] < 0 && Fds[1] < 0)
            return false;
        // Nothing arriving within the time, or poll being interrupted, is no end of the streams,
        // so the answer is still true and the caller decides whether to go on.
        if (poll(P, 2, TimeoutMs) <= 0)
            return true;
        for (int I = 0; I < 2; ++I) {
            // POLLHUP counts as well as POLLIN: once the child has closed its end and the pipe is
            // empty, poll may report only the hang-up, and it takes a read returning 0 to retire
            // the descriptor.
            if (Fds[I] < 0 || !(P[I].revents & (POLLIN | POLLHUP)))
                continue;
            char Buf[4096];
            // At most 4096 bytes are taken from each stream per call, so a long output needs
            // several calls. poll said the descriptor is ready, so this read does not block.
            const ssize_t N = read(Fds[I], Buf, sizeof Buf);
            if (N > 0) {
                (I ? Result.Err : Result.Out).append(Buf, static_cast<size_t>(N));
            } else {
                // End of file and a read error are handled alike: the stream is over. The call
                // that closes the last stream still returns true; it is the next call that finds
                // both at -1 and returns false.
                close(Fds[I]);
                Fds[I] = -1;
            }
        }
        return true;
    }
    // Waits up to TimeoutMs for Count line ends on standard output.
    bool WaitForLines(size_t Count, int TimeoutMs = 5000) {
        // The limit is counted in rounds of 10, so 5000 allows 500 of them. Pump returns early
        // when data is there, which means a child that prints often can use up the rounds in less
        // real time than TimeoutMs. Lines already collected by earlier calls count too.
        for (int Waited = 0; Waited < TimeoutMs; Waited += 10) {
            if (static_cast<size_t>(std::count(Result.Out.begin(), Result.Out.end(), '\n')) >= Count)
                return true;
            // The count was checked just before, and Pump says false only when both streams had
            // already ended, so no unread line can be missed by giving up here.
            if (!Pump(10))
                return false;
        }
        return false;
    }
    // Call this only while the child has not been reaped. Finish sets Pid to -1, and kill with -1
    // addresses every process the caller may signal, not one child.
    void Signal(int Sig) { kill(Pid, Sig); }
    pid_t Id() const { return Pid; }
    // Leaves the child writing to a pipe without a reader from its next write on. The -1 keeps
    // Pump and the destructor off the closed number, which the system may hand out again for
    // another file.
    void CloseOutput() {
        close(Fds[0]);
        Fds[0] = -1;
    }
    // One page: a write then finds it either with room or full, and a full one takes nothing.
    bool ShrinkOutputPipe() { return fcntl(Fds[0], F_SETPIPE_SZ, 4096) == 4096; }
    // Fills the output pipe with one line of its own, so that the program's first write waits
    // having written nothing: the write a signal cuts short with EINTR.
    bool FillOutputPipe(const std::string& Line) {
        // Opening the read end through /proc/self/fd with O_WRONLY yields a new write end of the
        // same pipe; the constructor closed the parent's original one after the spawn.
        const int W = open(("/proc/self/fd/" + std::to_string(Fds[0])).c_str(), O_WRONLY | O_CLOEXEC);
        const bool Full = W >= 0 && write(W, Line.data(), Line.size()) == static_cast<ssize_t>(Line.size());
        // This extra writer has to go again at once, or the pipe would have a writer left after
        // the child exits and its end would never be seen.
        if (W >= 0)
            close(W);
        return Full;
    }
    // Reads standard error only, leaving standard output unread, until it holds Text.
    bool WaitForError(const std::string& Text, int TimeoutMs = 5000) {
        for (int Waited = 0; Waited < TimeoutMs; Waited += 10) {
            if (Result.Err.find(Text) != std::string::npos)
                return true;
            pollfd P{Fds[1], POLLIN, 0};
            if (poll(&P, 1, 10) > 0) {
                char Buf[4096];
                const ssize_t N = read(Fds[1], Buf, sizeof Buf);
                if (N <= 0)
                    return false;
                Result.Err.append(Buf, static_cast<size_t>(N));
            }
        }
        return false;
    }
    // Reads to the end and reaps; Exit is -2 when it does not end within TimeoutMs.
    CliResult Finish(int TimeoutMs = 20000) {
        // Reading comes before waiting for the exit: a child blocked on a full pipe could not end
        // until somebody emptied it. The loop stops when both streams have ended or its rounds are
        // used up.
        for (int Waited = 0; Waited < TimeoutMs && Pump(10); Waited += 10) {
        }
        int Status = 0;
        // Reaping has a time limit of its own, on top of the one for reading, so a child that
        // hangs can hold Finish for about twice TimeoutMs. WNOHANG makes waitpid return 0 while
        // the child still runs, and the loop then sleeps 5 ms before asking again.
        for (int Waited = 0; Waited < TimeoutMs; Waited += 5) {
            if (waitpid(Pid, &Status, WNOHANG) == Pid) {
                Pid = -1;
                // The same convention as a shell: a normal exit gives its code and a signal gives
                // 128 plus its number, 130 for SIGINT. Tests that expect 0 after a signal
                // therefore also show that the signal did not simply kill the program.
                Result.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
                return Result;
            }
            usleep(5000);
        }
        // Pid is left as it is, so the destructor still kills and reaps the child that overran its
        // time.
        Result.Exit = -2;
        return Result;
    }

private:
    // The child to be reaped, or -1 before the spawn and after Finish has collected it.
    pid_t Pid = -1;
    // Read ends owned by this object: index 0 is the child's standard output, index 1 its standard
    // error. A value of -1 means ended, closed on purpose or never meant to be read.
    int Fds[2] = {-1, -1};
    // Grows over all reading calls, so what WaitForLines consumed is still part of what Finish
    // returns.
    CliResult Result;
};

// For runs that need nothing done in between. The CliProcess lives only inside this call, so a
// child that did not end within Finish's default time is killed on return and shows up as Exit -2.
CliResult RunCli(const std::vector<std::string>& Args, StdoutTo Out = StdoutTo::Pipe) {
    CliProcess Cli(Args, Out);
    return Cli.Finish();
}

// The search goes on one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". The tests use it to show that a message is printed exactly once, which a plain
// find could not tell.
size_t Occurrences(const std::string& Text, const std::string& Part) {
    size_t N = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++N;
    return N;
}

// A newline at the very end adds no empty last line: "a\nb\n" and "a\nb" both give two. A test
// that cares whether the last line was finished must therefore look at the last character itself.
std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

// The frames the simulator logged (one " rx " line each).
std::vector<std::string> Frames(BoardProcess& Board) {
    // The log's order is kept, so index 0 is the first frame the board received. Tests count the
    // entries to show that a command sent exactly one frame, or none.
    std::vector<std::string> Rx;
    for (const auto& Line : Board.Lines())
        if (Line.find(" rx ") != std::string::npos)
            Rx.push_back(Line);
    return Rx;
}

// The boards are started on port 0, which lets the system pick a free port. The real number has to
// be asked of the running board each time.
std::string Udp(const BoardProcess& Board) {
    return "127.0.0.1:" + std::to_string(Board.Port());
}

// Base of the fixtures here. GoogleTest builds a new fixture object for each test, so Config is
// set up before the body spawns its first child.
class CliTest : public ::testing::Test {
protected:
    ScopedConfigHome Config;
};

// No board is started and the display variables are removed, so anything beyond printing text
// would have nothing to work with. The last check shows that asking for help or the version leaves
// no settings file behind.
TEST_F(CliTest, HelpAndVersionNeedNoDisplayAndNoLink) {
    ScopedEnv NoDisplay("DISPLAY", std::nullopt);
    ScopedEnv NoWayland("WAYLAND_DISPLAY", std::nullopt);
    const CliResult Help = RunCli({"--help"});
    EXPECT_EQ(Help.Exit, 0);
    EXPECT_NE(Help.Out.find("Usage: vexo-cli [LINK] [--timeout MS] [--json] COMMAND [ARGS]"),
              std::string::npos);
    for (const char* Word : {"adc", "pwm PWM1 PWM2", "monitor [--interval MS]", "--csv FILE|-", "ports",
                             "link", "--udp ADDR[:PORT]", "--serial DEVICE", "--quiet-time MS"})
        EXPECT_NE(Help.Out.find(Word), std::string::npos) << Word;
    const CliResult Version = RunCli({"--version"});
    EXPECT_EQ(Version.Exit, 0);
    EXPECT_EQ(Version.Out, std::string("vexo-cli ") + VEXO_VERSION + "\n");
    EXPECT_FALSE(Config.IniExists());
}

// adc and pwm over both kinds of link, in both output forms.
struct LinkRow {
    const char* Name;
    bool Pty;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; otherwise it
// would print the row as raw bytes.
void PrintTo(const LinkRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
// Hides the kind of link from the tests: BoardArgs gives the simulator's arguments and Link the
// program's, both chosen by the same row, so each body below runs once over UDP and once over the
// pseudo-terminal.
class CliLinkTest : public CliTest, public ::testing::WithParamInterface<LinkRow> {
protected:
    // Needs a board that is already running, since the port or device path is known only then.
    std::vector<std::string> Link(const BoardProcess& Board) const {
        if (GetParam().Pty)
            return {"--serial", Board.PtyPath()};
        return {"--udp", Udp(Board)};
    }
    std::vector<std::string> BoardArgs(std::vector<std::string> Extra) const {
        if (GetParam().Pty)
            Extra.insert(Extra.begin(), "--pty");
        else
            Extra.insert(Extra.begin(), {"--udp", "127.0.0.1:0"});
        return Extra;
    }
    // Used to put the link options in front of the command. A is taken by value, so the caller's
    // list is not changed.
    static std::vector<std::string> With(std::vector<std::string> A, const std::vector<std::string>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    }
};

// -32768 is the lowest value 16 signed bits can hold, so a value decoded as unsigned would show as
// 32768. ADC1 and ADC2 are 0 because no PWM frame has been sent to this board, while ADC3 is not a
// fixed number and only has to be digits.
TEST_P(CliLinkTest, AdcPrintsTheFourValuesOnOneLine) {
    BoardProcess Board(BoardArgs({"--adc4", "-32768"}));
    const CliResult R = RunCli(With(Link(Board), {"adc"}));
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_TRUE(std::regex_match(R.Out, std::regex("ADC1=0 ADC2=0 ADC3=[0-9]+ ADC4=-32768\n"))) << R.Out;
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(Frames(Board).size(), 1u);
}

TEST_P(CliLinkTest, AdcJsonIsOneObject) {
    BoardProcess Board(BoardArgs({"--adc4", "-1"}));
    const CliResult R = RunCli(With(Link(Board), {"--json", "adc"}));
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_TRUE(std::regex_match(R.Out, std::regex(R"(\{"adc":\[0,0,[0-9]+,-1\]\}\n)"))) << R.Out;
}

// Two separate runs are used: the board keeps the PWM values after the first has exited, and the
// second reads them back as ADC1 and ADC2.
TEST_P(CliLinkTest, PwmSendsOneFrameThatTheNextReadShows) {
    BoardProcess Board(BoardArgs({}));
    const CliResult Set = RunCli(With(Link(Board), {"pwm", "1023", "7"}));
    EXPECT_EQ(Set.Exit, 0) << Set.Err;
    EXPECT_EQ(Set.Out, "");
    // The board does not answer a PWM frame, so the program may end before the board has logged
    // it. Waiting for the line makes the frame count that follows meaningful.
    ASSERT_TRUE(Board.WaitForLine("set PWM"));
    const auto Sent = Frames(Board);
    ASSERT_EQ(Sent.size(), 1u);
    // 0B is the command, 11, followed by each value with its low byte first: 1023 is 0x03FF and
    // goes out as FF 03, and 7 as 07 00.
    EXPECT_NE(Sent[0].find("rx 0B FF 03 07 00"), std::string::npos) << Sent[0];
    const CliResult Read = RunCli(With(Link(Board), {"adc"}));
    EXPECT_EQ(Read.Exit, 0) << Read.Err;
    EXPECT_EQ(Read.Out.rfind("ADC1=1023 ADC2=7 ", 0), 0u) << Read.Out;
}

TEST_P(CliLinkTest, PwmWithJsonEchoesTheValues) {
    BoardProcess Board(BoardArgs({}));
    const CliResult R = RunCli(With(Link(Board), {"--json", "pwm", "0", "512"}));
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, "{\"pwm\":[0,512]}\n");
}

TEST_P(CliLinkTest, MonitorPrintsOneLinePerReadAndASummary) {
    BoardProcess Board(BoardArgs({"--adc4", "100"}));
    const CliResult R = RunCli(With(Link(Board), {"monitor", "--interval", "10", "--count", "5"}));
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    ASSERT_EQ(Lines.size(), 5u) << R.Out;
    for (const auto& Line : Lines)
        EXPECT_TRUE(
            std::regex_match(Line, std::regex("[0-9]+\\.[0-9]{3} ADC1=0 ADC2=0 ADC3=[0-9]+ ADC4=100")))
            << Line;
    // rfind with position 0 matches only at the start of the text. The first read begins the
    // clock, so its time has to be below 0.1 s.
    EXPECT_EQ(Lines[0].rfind("0.0", 0), 0u);
    EXPECT_NE(R.Err.find("reads 5, timeouts 0, errors 0, late 0\n"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("ADC4 min 100 mean 100.0 max 100\n"), std::string::npos) << R.Err;
    EXPECT_EQ(Frames(Board).size(), 5u);
}

// Every reply comes 50 ms after its read has timed out. The protocol has no sequence number, so a
// reply taken by the next read would be an "ok" with the previous request's values: none may be.
TEST_P(CliLinkTest, MonitorDropsRepliesThatComeAfterTheirTimeout) {
    // The reply leaves 250 ms after the request and the program waits 200 ms, so each read times
    // out first. With an interval of 0 the next read is due at once, which is when a late reply
    // could be mistaken for its answer.
    BoardProcess Board(BoardArgs({"--delay", "250"}));
    const CliResult R =
        RunCli(With(Link(Board), {"--timeout", "200", "monitor", "--interval", "0", "--count", "6"}));
    EXPECT_EQ(R.Exit, 1) << R.Err;
    const auto Lines = SplitLines(R.Out);
    ASSERT_EQ(Lines.size(), 6u) << R.Out;
    for (const auto& Line : Lines)
        EXPECT_TRUE(std::regex_match(Line, std::regex("[0-9]+\\.[0-9]{3} timeout"))) << Line;
    // The last read's reply comes after the program has ended.
    EXPECT_NE(R.Err.find("reads 6, timeouts 6, errors 0, late 5\n"), std::string::npos) << R.Err;
    // Waiting for late replies must not cost reads or repeat them: six reads are six frames.
    EXPECT_EQ(Frames(Board).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Links, CliLinkTest, ::testing::Values(LinkRow{"Udp", false}, LinkRow{"Pty", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CliTest, MonitorJsonLinesAndCsvFile) {
    BoardProcess Board({"--udp", "127.0.0.1:0", "--adc4", "-5"});
    TempDir Dir;
    // The wall clock is taken just before and just after the run, so each time in the CSV file has
    // to lie between the two. The bounds are inclusive because a read may fall in the same
    // millisecond as either.
    const int64_t Before = WallClockMs();
    const CliResult R = RunCli({"--udp", Udp(Board), "--json", "monitor", "--interval", "0", "--count", "3",
                                "--csv", Dir / "a.csv"});
    const int64_t After = WallClockMs();
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    ASSERT_EQ(Lines.size(), 3u);
    for (const auto& Line : Lines)
        EXPECT_TRUE(std::regex_match(
            Line, std::regex(R"(\{"time_s":[0-9]+\.[0-9]{3},"adc":\[0,0,[0-9]+,-5\],"status":"ok"\})")))
            << Line;
    const auto Csv = SplitLines(ReadFile(Dir / "a.csv").value_or(""));
    ASSERT_EQ(Csv.size(), 4u);
    EXPECT_EQ(Csv[0], "time_s,adc1,adc2,adc3,adc4,status,utc");
    for (size_t I = 1; I < Csv.size(); ++I)
        EXPECT_TRUE(std::regex_match(Csv[I], std::regex("[0-9]+\\.[0-9]{3},0,0,[0-9]+,-5,ok,[0-9]{4}-[0-9]{2}"
                                                        "-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")))
            << Csv[I];
    // The clock time of each read, while the program ran.
    for (size_t I = 1; I < Csv.size(); ++I) {
        // The clock time is the last column, so it is whatever follows the last comma.
        const std::optional<int64_t> Utc = ParseUtcText(Csv[I].substr(Csv[I].rfind(',') + 1));
        ASSERT_TRUE(Utc) << Csv[I];
        EXPECT_GE(*Utc, Before) << Csv[I];
        EXPECT_LE(*Utc, After) << Csv[I];
    }
}

TEST_F(CliTest, MonitorCsvOnStandardOutputReplacesTheLines) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    const CliResult R =
        RunCli({"--udp", Udp(Board), "monitor", "--interval", "0", "--count", "2", "--csv", "-"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    // The header and one row for each of the two reads; any ordinary text line on the same output
    // would raise the number.
    ASSERT_EQ(Lines.size(), 3u) << R.Out;
    EXPECT_EQ(Lines[0], "time_s,adc1,adc2,adc3,adc4,status,utc");
    EXPECT_TRUE(std::regex_match(Lines[2], std::regex("[0-9]+\\.[0-9]{3},0,0,[0-9]+,512,ok,[0-9]{4}-[0-9]{2}-"
                                                      "[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")));
}

TEST_F(CliTest, MonitorGoesOnAfterADroppedReply) {
    BoardProcess Board({"--udp", "127.0.0.1:0", "--drop-every", "3"});
    TempDir Dir;
    const CliResult R = RunCli({"--udp", Udp(Board), "--timeout", "100", "monitor", "--interval", "0",
                                "--count", "6", "--csv", Dir / "d.csv"});
    // A run in which some reads succeeded ends with 0, although others timed out; only a run
    // without any success takes the status of its failure.
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    ASSERT_EQ(Lines.size(), 6u) << R.Out;
    for (size_t I = 0; I < Lines.size(); ++I) {
        // The board leaves every third request unanswered. Counted from 0 those are reads 2 and 5,
        // which gives the two timeouts in the summary below.
        const bool Dropped = I % 3 == 2;
        EXPECT_EQ(Lines[I].find(" timeout") != std::string::npos, Dropped) << Lines[I];
        EXPECT_EQ(Lines[I].find(" ADC1=") != std::string::npos, !Dropped) << Lines[I];
    }
    const auto Csv = SplitLines(ReadFile(Dir / "d.csv").value_or(""));
    // The header and six rows. Row 3 is therefore the third read, the first dropped one: its four
    // value columns are empty, which makes five commas in a row before the status, and it still
    // carries its clock time.
    ASSERT_EQ(Csv.size(), 7u);
    EXPECT_TRUE(std::regex_match(Csv[3], std::regex("[0-9]+\\.[0-9]{3},,,,,timeout,[0-9T:.-]{23}Z")))
        << Csv[3];
    EXPECT_NE(R.Err.find("reads 6, timeouts 2, errors 0, late 0\n"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("no reply from udp " + Udp(Board) + " within 100 ms"), std::string::npos) << R.Err;
}

// A window of 0 turns the wait off: the late reply is then taken by the next read, as the option
// says it would be.
TEST_F(CliTest, LateWindowZeroWaitsForNothing) {
    // The first reply leaves at 250 ms, after the first read gave up at 200 ms, so it is there for
    // the second read, about 50 ms into its wait.
    BoardProcess Board({"--udp", "127.0.0.1:0", "--delay", "250"});
    const CliResult R = RunCli({"--udp", Udp(Board), "--timeout", "200", "monitor", "--interval", "0",
                                "--count", "3", "--late-window", "0"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    ASSERT_EQ(Lines.size(), 3u) << R.Out;
    // Only the second line is checked for values. The third read begins near 250 ms and its next
    // reply leaves near 450 ms, right at the 200 ms limit, so either outcome is possible there.
    EXPECT_NE(Lines[1].find(" ADC1="), std::string::npos) << R.Out;
    EXPECT_NE(R.Err.find(", late 0\n"), std::string::npos) << R.Err;
}

// Reads start at a fixed cadence: with replies 60 ms late, a read still starts 100 ms after the
// one before began, not 100 ms after its reply.
TEST_F(CliTest, MonitorKeepsItsCadenceWithLateReplies) {
    BoardProcess Board({"--udp", "127.0.0.1:0", "--delay", "60"});
    const CliResult R = RunCli({"--udp", Udp(Board), "monitor", "--interval", "100", "--count", "5"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    ASSERT_EQ(Lines.size(), 5u) << R.Out;
    // Read I is due at I * 100 ms; one held up a little does not move the ones after it.
    for (size_t I = 0; I < Lines.size(); ++I) {
        // stod reads the number at the start of the line and stops at the space, which gives the
        // start time in seconds.
        const double Start = std::stod(Lines[I]);
        // The small allowance covers the printed time having only three decimals. The upper bound
        // tells the two cadences apart: read 1 is due at 0.100 s and allowed until 0.145 s, while
        // counting from the previous reply would put it at 0.160 s.
        EXPECT_GE(Start, 0.1 * static_cast<double>(I) - 0.0005) << R.Out;
        EXPECT_LT(Start, 0.1 * static_cast<double>(I) + 0.045) << R.Out; // 0.16 * I from the reply
    }
}

TEST_F(CliTest, MonitorStopsAfterItsDuration) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    const CliResult R = RunCli({"--udp", Udp(Board), "monitor", "--interval", "100", "--duration", "0.5"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    // Reads start at 0, 100, ..., 400 ms; one held up by a loaded machine may be missing.
    EXPECT_GE(Lines.size(), 4u) << R.Out;
    // A read due at 500 ms falls on the end of the duration and must not start, so five is the
    // most there can be.
    EXPECT_LE(Lines.size(), 5u) << R.Out;
    for (const auto& Line : Lines)
        EXPECT_LT(std::stod(Line), 0.5) << Line;
}

// A CSV file that can take no more (the file-size limit, as a full disk): the run ends with the
// reason and its summary, and what was written stays.
TEST_F(CliTest, MonitorEndsWhenTheCsvFileCanTakeNoMore) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    TempDir Dir;
    const std::string Csv = Dir / "full.csv";
    // The limit is set in a child, because it would otherwise apply to the test program itself and
    // to each file it writes later. The lambda reports through its return value: 0 for success,
    // and 90 to 94 each for a different step that failed.
    const int Status = RunInChild([&] {
        const rlimit Limit{200, 200}; // bytes: the header and a few rows; inherited by the program
        if (setrlimit(RLIMIT_FSIZE, &Limit) != 0)
            return 90;
        const CliResult R =
            RunCli({"--udp", Udp(Board), "monitor", "--interval", "0", "--count", "2000", "--csv", Csv});
        // Writing past the limit also raises SIGXFSZ, which ends a process by default. Seeing this
        // message and status 6 shows that the program lived on to get the error from the write.
        const bool Said = R.Err.find("vexo-cli: cannot write the CSV file " + Csv + ": File too large\n") !=
                          std::string::npos;
        // Ended at the failed write, not after all the reads asked for.
        const bool Summary = R.Err.find(", timeouts 0, errors 0, late 0\n") != std::string::npos &&
                             R.Err.find("reads 2000,") == std::string::npos;
        // Reads were sent: the output could not be written, which is no usage error.
        const bool Once = Occurrences(R.Err, "vexo-cli: ") == 1;
        if (R.Exit != 6 || !Said || !Summary || !Once)
            std::fprintf(stderr, "exit %d: %s", R.Exit, R.Err.c_str());
        return R.Exit != 6 ? 91 : !Said ? 92 : !Summary ? 93 : !Once ? 94 : 0;
    });
    EXPECT_EQ(Status, 0);
    const std::string Written = ReadFile(Csv).value_or("");
    // The header takes 38 bytes and a row 44 to 47, depending on the digits of ADC3. So 200 bytes
    // hold the header, three whole rows and a part of the fourth, and that part is expected to
    // stay.
    EXPECT_EQ(Written.size(), 200u);
    EXPECT_EQ(Written.rfind("time_s,adc1,adc2,adc3,adc4,status,utc\n", 0), 0u);
}

// A termination signal in the middle of a run: the CSV file holds every read, whole, and the
// summary is printed.
class CliSignalTest : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignalTest, SignalEndsMonitorWithCompleteCsvAndSummary) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    TempDir Dir;
    CliProcess Cli({"--udp", Udp(Board), "monitor", "--interval", "50", "--csv", Dir / "s.csv"});
    // Three lines show that the run is under way, so the signal does not arrive before the program
    // is ready for it or before there is anything to lose.
    ASSERT_TRUE(Cli.WaitForLines(3));
    Cli.Signal(GetParam());
    const CliResult R = Cli.Finish(3000);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const auto Lines = SplitLines(R.Out);
    const std::string Csv = ReadFile(Dir / "s.csv").value_or("");
    ASSERT_FALSE(Csv.empty());
    // SplitLines would not notice a missing newline, so this is what shows that the last row was
    // written to its end.
    EXPECT_EQ(Csv.back(), '\n');
    const auto Rows = SplitLines(Csv);
    // One row for each printed line, plus the header. How many reads fit in before the signal
    // varies, so the two outputs and the summary are compared with each other and not with a fixed
    // number.
    ASSERT_EQ(Rows.size(), Lines.size() + 1) << Csv;
    for (size_t I = 1; I < Rows.size(); ++I)
        EXPECT_TRUE(
            std::regex_match(Rows[I], std::regex("[0-9]+\\.[0-9]{3},0,0,[0-9]+,512,ok,[0-9]{4}-[0-9]{2}-[0-9]"
                                                 "{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")))
            << Rows[I];
    EXPECT_NE(R.Err.find("reads " + std::to_string(Lines.size()) + ", timeouts 0, errors 0, late 0\n"),
              std::string::npos)
        << R.Err;
    EXPECT_NE(R.Err.find("ADC4 min 512 mean 512.0 max 512"), std::string::npos) << R.Err;
}

// While a reply is awaited: the cut-short wait is not counted as a timeout.
TEST_P(CliSignalTest, SignalDuringAWaitForAReplyIsNotATimeout) {
    BoardProcess Board({"--udp", "127.0.0.1:0", "--drop-every", "2"});
    CliProcess Cli({"--udp", Udp(Board), "--timeout", "5000", "monitor", "--interval", "0"});
    ASSERT_TRUE(Cli.WaitForLines(1));
    // The first request is answered and the second is not. This log line shows that the second has
    // reached the board, so the program is now waiting for its reply.
    ASSERT_TRUE(Board.WaitForLine("not answered"));
    usleep(100 * 1000); // well inside the 5 s wait for the reply that will not come
    Cli.Signal(GetParam());
    const CliResult R = Cli.Finish(3000);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out.find("timeout"), std::string::npos) << R.Out;
    // The interrupted read is in neither number: it is no timeout and it is not counted as a read.
    EXPECT_NE(R.Err.find("reads 1, timeouts 0, errors 0, late 0\n"), std::string::npos) << R.Err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& Info) { return Info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// Exit statuses of a read that fails, for adc and for a monitor run without any success.
struct FailureRow {
    const char* Name;
    // Added after the board's UDP address; this is the fault the row is about.
    std::vector<std::string> BoardArgs;
    // Added after the link and a timeout of 50 ms, which is where the "50 ms" in the expected
    // messages comes from.
    std::vector<std::string> CliArgs;
    int Exit;
    const char* Message;
};
void PrintTo(const FailureRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class CliFailureTest : public CliTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(CliFailureTest, ExitStatusAndOneLineNamingTheCause) {
    std::vector<std::string> BoardArgs{"--udp", "127.0.0.1:0"};
    BoardArgs.insert(BoardArgs.end(), GetParam().BoardArgs.begin(), GetParam().BoardArgs.end());
    BoardProcess Board(BoardArgs);
    std::vector<std::string> Args{"--udp", Udp(Board), "--timeout", "50"};
    Args.insert(Args.end(), GetParam().CliArgs.begin(), GetParam().CliArgs.end());
    const CliResult R = RunCli(Args);
    EXPECT_EQ(R.Exit, GetParam().Exit) << R.Err;
    // Only the first line has to name the cause and the board's address, because monitor goes on
    // to print its summary after it.
    const auto ErrLines = SplitLines(R.Err);
    ASSERT_FALSE(ErrLines.empty());
    EXPECT_NE(ErrLines[0].find(GetParam().Message), std::string::npos) << R.Err;
    EXPECT_NE(ErrLines[0].find(Udp(Board)), std::string::npos) << R.Err;
}

// Status 1 stands for no reply in time and 3 for a reply of the wrong length, anything but the 8
// bytes that four 16-bit values take. The late reply of 300 ms is far past the 50 ms limit and is
// treated like none at all.
INSTANTIATE_TEST_SUITE_P(
    Replies, CliFailureTest,
    ::testing::Values(
        FailureRow{"NoReply", {"--no-reply"}, {"adc"}, 1, "within 50 ms"},
        FailureRow{"LateReply", {"--delay", "300"}, {"adc"}, 1, "within 50 ms"},
        FailureRow{"ShortReply", {"--reply-length", "5"}, {"adc"}, 3, "had 5 bytes; four values take 8"},
        FailureRow{"LongReply", {"--reply-length", "9"}, {"adc"}, 3, "had 9 bytes"},
        FailureRow{"MonitorNoReply",
                   {"--no-reply"},
                   {"monitor", "--interval", "0", "--count", "2"},
                   1,
                   "within 50 ms"},
        FailureRow{"MonitorShortReply",
                   {"--reply-length", "4"},
                   {"monitor", "--interval", "0", "--count", "2"},
                   3,
                   "had 4 bytes"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CliTest, MonitorOfFailedReadsPrintsTheirStatus) {
    BoardProcess Board({"--udp", "127.0.0.1:0", "--reply-length", "4"});
    const CliResult R = RunCli(
        {"--udp", Udp(Board), "--json", "monitor", "--interval", "0", "--count", "2", "--timeout", "50"});
    // Both reads got 4 bytes, so no read succeeded and the run takes the status of a malformed
    // reply.
    EXPECT_EQ(R.Exit, 3);
    for (const auto& Line : SplitLines(R.Out))
        EXPECT_TRUE(std::regex_match(Line, std::regex(R"(\{"time_s":[0-9.]+,"adc":null,"status":"error"\})")))
            << Line;
    // With no good value there is nothing to take a minimum, mean or maximum of, and the
    // statistics have to say so instead of printing numbers.
    EXPECT_NE(R.Err.find("reads 2, timeouts 0, errors 2, late 0\nADC1 no values\n"), std::string::npos)
        << R.Err;
    // The cause is said once, not for every read.
    EXPECT_EQ(R.Err.find("vexo-cli: "), R.Err.rfind("vexo-cli: ")) << R.Err;
}

// Bad values: exit 2, a message, and nothing sent. The settings file points at the board too,
// so that a value taken by mistake for the stored link would still be seen there.
struct UsageRow {
    const char* Name;
    std::vector<std::string> Args; // after --udp <board> unless UseLink is false
    // False for rows that give link options of their own or leave them out on purpose; adding
    // --udp there would bring in a second link and could change which error is reported.
    bool UseLink;
    const char* Message;
};
void PrintTo(const UsageRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class CliUsageTest : public CliTest, public ::testing::WithParamInterface<UsageRow> {};

TEST_P(CliUsageTest, BadValueIsAUsageErrorAndSendsNothing) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    // Any command that wrongly goes ahead without its link options would use this stored link and
    // so reach the board, where its frame is counted.
    Config.SetIni(LoopbackIni(Board.Port()));
    const std::string Ini = Config.Ini();
    std::vector<std::string> Args;
    if (GetParam().UseLink)
        Args = {"--udp", Udp(Board)};
    Args.insert(Args.end(), GetParam().Args.begin(), GetParam().Args.end());
    const CliResult R = RunCli(Args);
    EXPECT_EQ(R.Exit, 2) << R.Err;
    EXPECT_EQ(R.Out, "");
    ASSERT_EQ(SplitLines(R.Err).size(), 1u) << R.Err;
    EXPECT_EQ(R.Err.rfind("vexo-cli: ", 0), 0u) << R.Err;
    EXPECT_NE(R.Err.find(GetParam().Message), std::string::npos) << R.Err;
    // In the program's words, not the option parser's.
    for (const char* Stock : {"The following", "is required", "requires", "excludes", "At Most",
                              "Could not convert", "not in {", "subcommand", "missing"})
        EXPECT_EQ(R.Err.find(Stock), std::string::npos) << R.Err;
    // A read afterwards is the only frame the board sees.
    ASSERT_EQ(RunCli({"adc"}).Exit, 0);
    // The read just made is used as a marker: a frame sent by the rejected command would have been
    // logged before it, so one frame in total means that nothing was sent.
    ASSERT_TRUE(Board.WaitForLine("get ADCs"));
    EXPECT_EQ(Frames(Board).size(), 1u);
    EXPECT_EQ(Config.Ini(), Ini);
}

// Several rows sit right at an edge: 1024 is one above the PWM range and 60001 one above the
// longest timeout. 9223372036854775808 is 2^63 and 18446744073709551616 is 2^64, which must be
// refused and not wrap to a small or negative count. 1e400 is past the largest double, about
// 1.8e308, and 0.0004 s is less than a millisecond.
INSTANTIATE_TEST_SUITE_P(
    Values, CliUsageTest,
    ::testing::Values(
        UsageRow{"Pwm1Above1023", {"pwm", "1024", "0"}, true, "1024 not in range 0 to 1023"},
        UsageRow{"Pwm2Above1023", {"pwm", "0", "1024"}, true, "1024 not in range 0 to 1023"},
        UsageRow{"PwmNegative", {"pwm", "-1", "0"}, true, "-1"},
        UsageRow{"PwmNotANumber", {"pwm", "x", "0"}, true, "PWM1"},
        UsageRow{"PwmOneValue", {"pwm", "5"}, true, "pwm needs PWM2 (see vexo-cli --help)"},
        UsageRow{
            "IntervalNegative", {"monitor", "--interval", "-1", "--count", "1"}, true, "-1 not in range"},
        UsageRow{"CountZero", {"monitor", "--count", "0"}, true, "--count"},
        UsageRow{"DurationZero", {"monitor", "--duration", "0"}, true, "--duration"},
        UsageRow{"CsvAndJsonOnStdout",
                 {"--json", "monitor", "--count", "1", "--csv", "-"},
                 true,
                 "standard output"},
        UsageRow{"CsvInAMissingFolder",
                 {"monitor", "--count", "1", "--csv", "/nonexistent-folder/a.csv"},
                 true,
                 "cannot write the CSV file /nonexistent-folder/a.csv: No such file or directory"},
        UsageRow{"TimeoutZero", {"--timeout", "0", "adc"}, true, "--timeout"},
        UsageRow{"LateWindowTooLong",
                 {"monitor", "--count", "1", "--late-window", "60001"},
                 true,
                 "--late-window"},
        UsageRow{
            "LateWindowNegative", {"monitor", "--count", "1", "--late-window", "-1"}, true, "--late-window"},
        UsageRow{
            "LateWindowHex", {"monitor", "--count", "1", "--late-window", "0x10"}, true, "--late-window"},
        UsageRow{"TimeoutTooLong", {"--timeout", "60001", "adc"}, true, "--timeout"},
        UsageRow{"UnknownCommand", {"read"}, true, "unknown command 'read'"},
        UsageRow{
            "NoCommand",
            {},
            true,
            "a command is needed: adc, pwm, monitor, check, wait, run, ports or link (see vexo-cli --help)"},
        UsageRow{
            "UnknownOption", {"--verbose", "adc"}, true, "unknown option '--verbose' (see vexo-cli --help)"},
        UsageRow{"OptionOfAnotherCommand",
                 {"adc", "--count", "1"},
                 true,
                 "'--count' is an option of monitor, not of adc (see"},
        UsageRow{"ArgumentTooMany", {"pwm", "1", "2", "3"}, true, "unexpected argument '3' for pwm (see"},
        UsageRow{"TwoCommands", {"adc", "pwm", "1", "2"}, true, "one command at a time: 'pwm' after 'adc'"},
        UsageRow{"OptionWithoutValue", {"monitor", "--count"}, true, "--count needs a value, N (see"},
        UsageRow{
            "OptionTwice", {"--timeout", "100", "--timeout", "200", "adc"}, true, "--timeout is given more"},
        UsageRow{"FlagWithValue", {"--json=x", "adc"}, true, "--json takes no value (see vexo-cli --help)"},
        UsageRow{"VersionWithValue", {"--version=x"}, true, "--version takes no value"},
        UsageRow{
            "OptionAfterEndOfOptions", {"--", "adc", "--json"}, true, "unexpected argument '--json' for adc"},
        UsageRow{"EndOfOptionsInTheCommand",
                 {"adc", "--", "--json"},
                 true,
                 "unexpected argument '--json' for adc"},
        UsageRow{"EndOfOptionsWithoutCommand", {"--", "--json", "adc"}, true, "unknown command '--json'"},
        UsageRow{"EndOfOptionsOnly", {"--"}, true, "a command is needed"},
        UsageRow{"UdpPort0", {"--udp", "127.0.0.1:0", "adc"}, false, "'0' is not a UDP port (1 to 65535)"},
        UsageRow{"UdpPort70000", {"--udp", "127.0.0.1:70000", "adc"}, false, "'70000' is not a UDP port"},
        UsageRow{"UdpPortEmpty", {"--udp", "127.0.0.1:", "adc"}, false, "'' is not a UDP port"},
        UsageRow{
            "UdpHostName", {"--udp", "localhost", "adc"}, false, "'localhost' is not a dotted-decimal IPv4"},
        UsageRow{
            "UdpThreeNumbers", {"--udp", "127.0.1:5020", "adc"}, false, "'127.0.1' is not a dotted-decimal"},
        UsageRow{"UdpOctetTooBig", {"--udp", "127.0.0.256", "adc"}, false, "'127.0.0.256' is not"},
        UsageRow{"UdpAndSerial",
                 {"--udp", "127.0.0.1", "--serial", "COM1", "adc"},
                 false,
                 "--udp and --serial cannot be given together (see vexo-cli --help)"},
        UsageRow{
            "BaudNotInList", {"--serial", "COM1", "--baud", "14400", "adc"}, false, "'14400' is not one of"},
        UsageRow{"BaudText", {"--serial", "COM1", "--baud", "fast", "adc"}, false, "'fast' is not one of"},
        UsageRow{"ParityUnknown",
                 {"--serial", "COM1", "--parity", "mark", "adc"},
                 false,
                 "--parity: 'mark' is not one of none, odd, even (see vexo-cli --help)"},
        UsageRow{"StopBitsOneAndAHalf",
                 {"--serial", "COM1", "--stop-bits", "1.5", "adc"},
                 false,
                 "'1.5' is not one of 1, 2"},
        UsageRow{"QuietTimeZero", {"--serial", "COM1", "--quiet-time", "0", "adc"}, false, "--quiet-time"},
        UsageRow{"BaudWithoutSerial",
                 {"--baud", "9600", "adc"},
                 false,
                 "--baud needs --serial (see vexo-cli --help)"},
        UsageRow{"SerialEmpty", {"--serial", "", "adc"}, false, "--serial needs a device name"},
        UsageRow{
            "TimeoutHex", {"--timeout", "0x10", "adc"}, true, "--timeout: '0x10' is not a decimal number"},
        UsageRow{"TimeoutPlus", {"--timeout", "+100", "adc"}, true, "'+100' is not a decimal number"},
        UsageRow{"TimeoutSpace", {"--timeout", " 100", "adc"}, true, "' 100' is not a decimal number"},
        UsageRow{"QuietTimeHex", {"--serial", "COM1", "--quiet-time", "0xa", "adc"}, false, "'0xa' is not"},
        UsageRow{"BaudSpace", {"--serial", "COM1", "--baud", " 9600", "adc"}, false, "' 9600' is not one of"},
        UsageRow{"BaudHex", {"--serial", "COM1", "--baud", "0x2580", "adc"}, false, "'0x2580' is not one of"},
        UsageRow{"IntervalBinary", {"monitor", "--interval", "0b1", "--count", "1"}, true, "'0b1' is not"},
        UsageRow{"CountMinusOne", {"monitor", "--count", "-1"}, true, "--count: -1 not in range"},
        UsageRow{"CountPastInt64", {"monitor", "--count", "9223372036854775808"}, true, "not in range"},
        UsageRow{"CountPastUint64", {"monitor", "--count", "18446744073709551616"}, true, "not in range"},
        UsageRow{"CountFraction", {"monitor", "--count", "1.5"}, true, "'1.5' is not a decimal number"},
        UsageRow{"DurationNan", {"monitor", "--duration", "nan"}, true, "--duration: 'nan' is not a number"},
        UsageRow{"DurationInf", {"monitor", "--duration", "inf"}, true, "'inf' is not a number of seconds"},
        UsageRow{"DurationMinusInf", {"monitor", "--duration", "-inf"}, true, "'-inf' is not a number"},
        UsageRow{"DurationOverflows", {"monitor", "--duration", "1e400"}, true, "'1e400' is not a number"},
        UsageRow{"DurationNegative", {"monitor", "--duration", "-1"}, true, "'-1' is not a number"},
        UsageRow{"DurationPastABillion", {"monitor", "--duration", "1000000001"}, true, "--duration"},
        UsageRow{"DurationBelowAMillisecond", {"monitor", "--duration", "0.0004"}, true, "--duration"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Options of the link may stand after the command too.
TEST_F(CliTest, LinkOptionsAfterTheCommand) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    const CliResult R = RunCli({"adc", "--json", "--udp", Udp(Board)});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out.rfind("{\"adc\":[", 0), 0u) << R.Out;
}

// "--" ends the options, before the command or after it; its operands are the command and its own.
TEST_F(CliTest, EndOfOptionsBeforeOrAfterTheCommand) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    Config.SetIni(LoopbackIni(Board.Port()));
    // No link option is given, so this goes over the stored link to the same board as the others,
    // which is why all four frames can be counted in one log.
    const CliResult Read = RunCli({"--", "adc"});
    EXPECT_EQ(Read.Exit, 0) << Read.Err;
    EXPECT_EQ(Read.Out.rfind("ADC1=", 0), 0u) << Read.Out;
    const CliResult Set = RunCli({"--udp", Udp(Board), "--json", "--", "pwm", "1023", "7"});
    EXPECT_EQ(Set.Exit, 0) << Set.Err;
    EXPECT_EQ(Set.Out, "{\"pwm\":[1023,7]}\n");
    EXPECT_EQ(RunCli({"pwm", "--", "5", "6"}).Exit, 0);
    EXPECT_EQ(RunCli({"pwm", "8", "--", "9"}).Exit, 0);
    // The last command's line; once it is there the earlier frames have been logged too. The read
    // is frame 0, so the three PWM frames are at 1 to 3.
    ASSERT_TRUE(Board.WaitForLine("set PWM 8 9", 5000));
    const auto Sent = Frames(Board);
    ASSERT_EQ(Sent.size(), 4u);
    EXPECT_NE(Sent[1].find("rx 0B FF 03 07 00"), std::string::npos) << Sent[1];
    EXPECT_NE(Sent[2].find("rx 0B 05 00 06 00"), std::string::npos) << Sent[2];
    EXPECT_NE(Sent[3].find("rx 0B 08 00 09 00"), std::string::npos) << Sent[3];
}

// The stored link: used, and never written.
TEST_F(CliTest, StoredLinkIsUsedAndTheFileStaysByteIdentical) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    // Besides the link, the file holds an unrelated key, a comment and a line that is no setting
    // at all, to show up a rewrite that keeps only what it understands.
    const std::string Ini = LoopbackIni(Board.Port()) + "MAINFORMTOP=5\r\n; a comment\r\nodd line\r\n";
    Config.SetIni(Ini);
    // Content alone would not reveal a file written again with the same bytes, so its inode and
    // modification time are recorded too.
    struct stat Before {};
    ASSERT_EQ(stat(Config.IniPath().c_str(), &Before), 0);
    EXPECT_EQ(RunCli({"adc"}).Exit, 0);
    EXPECT_EQ(RunCli({"pwm", "1", "2"}).Exit, 0);
    EXPECT_EQ(RunCli({"monitor", "--interval", "0", "--count", "2"}).Exit, 0);
    const CliResult Link = RunCli({"link"});
    EXPECT_EQ(Link.Exit, 0);
    EXPECT_EQ(Link.Out, "udp " + Udp(Board) + " (settings file " + Config.IniPath() + ")\n");
    const CliResult Json = RunCli({"link", "--json"});
    EXPECT_EQ(Json.Out,
              "{\"link\":\"udp\",\"address\":\"127.0.0.1\",\"port\":" + std::to_string(Board.Port()) +
                  ",\"timeout_ms\":200,\"source\":\"settings file\",\"file\":\"" + Config.IniPath() +
                  "\",\"first_run\":false}\n");
    EXPECT_EQ(Config.Ini(), Ini);
    struct stat After {};
    ASSERT_EQ(stat(Config.IniPath().c_str(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino); // not replaced by a rewrite either
    EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
    EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
    // No lock, backup or temporary file may be left next to the settings either.
    EXPECT_EQ(FolderEntries(Config.Dir()), std::vector<std::string>{"vexo-test.ini"});
    // One frame for adc, one for pwm and two for monitor; the two link commands only print and
    // send nothing.
    EXPECT_EQ(Frames(Board).size(), 4u);
}

TEST_F(CliTest, WithoutASettingsFileTheFirstRunLinkIsShownAndNoFileIsMade) {
    const CliResult R = RunCli({"link"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, "udp 192.168.0.1:5020 (settings file " + Config.IniPath() +
                         ", no link stored: first-run values)\n");
    EXPECT_TRUE(FolderEntries(Config.Dir()).empty());
    // Nor the folder, where it is missing.
    ScopedEnv Missing("XDG_CONFIG_HOME", Config.Dir() + "/sub");
    // The configuration folder now named does not exist. The listing of its parent has to stay
    // empty, so the program did not create the folder merely to look for a file in it.
    EXPECT_EQ(RunCli({"link", "--json"}).Exit, 0);
    EXPECT_TRUE(FolderEntries(Config.Dir()).empty());
}

TEST_F(CliTest, StoredSerialLinkAndItsLineSettingsAsDefaults) {
    BoardProcess Board({"--pty"});
    // The stored numbers are codes or plain values, as the expected text shows: baud 4 comes out
    // as 9600, parity 0 as N and stop bits 2 as 2. A mode of 0 selects the serial device and not
    // UDP.
    const std::string Ini =
        "[DEFAULT]\r\nCOMPORT1_PORT=" + Board.PtyPath() +
        "\r\nCOMPORT1_BAUD=4\r\nCOMPORT1_PARITY=0\r\nCOMPORT1_STOPBITS=2\r\nCOMPORT1_UDPMODE=0\r\n";
    Config.SetIni(Ini);
    EXPECT_EQ(RunCli({"link"}).Out, "serial " + Board.PtyPath() +
                                        " 9600 8N2, quiet time 50 ms (settings file " + Config.IniPath() +
                                        ")\n");
    const CliResult Adc = RunCli({"adc"});
    EXPECT_EQ(Adc.Exit, 0) << Adc.Err;
    // --serial keeps the stored line settings it does not name.
    EXPECT_EQ(RunCli({"--serial", "/dev/ttyUSB7", "--parity", "odd", "--quiet-time", "20", "link"}).Out,
              "serial /dev/ttyUSB7 9600 8O2, quiet time 20 ms (command line)\n");
    // Here only the device is given. The source is named as the command line, yet the speed,
    // parity and stop bits are still those of the settings file.
    EXPECT_EQ(
        RunCli({"--serial", "COM2", "link", "--json"}).Out,
        "{\"link\":\"serial\",\"device\":\"COM2\",\"baud\":9600,\"parity\":\"none\",\"stop_bits\":\"2\","
        "\"quiet_time_ms\":50,\"timeout_ms\":200,\"source\":\"command line\",\"first_run\":false}\n");
    EXPECT_EQ(Config.Ini(), Ini);
}

// Anything but a regular file where the settings file should be: refused, named, nothing sent
// (not even to the first run's peer, which a folder taken for "no file" would give).
class CliUnreadableTest : public CliTest, public ::testing::WithParamInterface<UnreadableSettings> {};

TEST_P(CliUnreadableTest, SettingsPathIsRefusedAndNamed) {
    // Puts something other than a regular file at the settings path before any command runs; the
    // row decides what.
    GetParam().Make(Config.IniPath());
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"adc"}, {"pwm", "1", "2"}, {"monitor", "--count", "1"}, {"link"}}) {
        const CliResult R = RunCli(Args);
        // The exact status matters: a program stuck opening the path, as a FIFO without a writer
        // can cause, would be reported as -2 by Finish.
        EXPECT_EQ(R.Exit, 4) << Args[0] << ": " << R.Err;
        EXPECT_EQ(R.Out, "") << Args[0];
        EXPECT_NE(R.Err.find("the stored link cannot be read"), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find("\"" + Config.IniPath() + "\""), std::string::npos) << R.Err;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliUnreadableTest,
                         ::testing::Values(SettingsLinkToDevNull, SettingsFifo, SettingsFolder,
                                           SettingsLinkToFolder),
                         UnreadableName);

// A hand-edited file that the store reads other than it looks: link says why, on standard error.
struct HandEditedRow {
    const char* Name;
    std::string Ini;
    const char* Reason; // nullptr: no warning
    // Whether link is expected to fall back to the first-run values because nothing could be read
    // from the file.
    bool FirstRun;
};
void PrintTo(const HandEditedRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class CliHandEditedTest : public CliTest, public ::testing::WithParamInterface<HandEditedRow> {};

TEST_P(CliHandEditedTest, LinkWarnsNamingTheFileAndTheReason) {
    const HandEditedRow& Row = GetParam();
    Config.SetIni(Row.Ini);
    // The empty string stands for the plain form: *Json is then the terminating zero, and the
    // option is left out of the arguments. The warning has to be the same in both forms.
    for (const char* Json : {"", "--json"}) {
        const CliResult R =
            RunCli(*Json ? std::vector<std::string>{"link", Json} : std::vector<std::string>{"link"});
        EXPECT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(R.Err,
                  Row.Reason ? "vexo-cli: warning: " + Config.IniPath() + ": " + Row.Reason + "\n" : "");
        // The two output forms mark the first-run values differently, so either mark counts, and
        // the result has to equal what the row says in both directions.
        EXPECT_EQ(R.Out.find("first-run") != std::string::npos ||
                      R.Out.find("\"first_run\":true") != std::string::npos,
                  Row.FirstRun)
            << R.Out;
    }
    EXPECT_EQ(Config.Ini(), Row.Ini);
}

// The three files hold the same link settings and differ only in their line ends or in the three
// bytes at the start. A row that expects the first-run values thus shows that those settings were
// not read.
INSTANTIATE_TEST_SUITE_P(
    Files, CliHandEditedTest,
    ::testing::Values(
        HandEditedRow{
            "CRLF",
            "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nCOMPORT1_UDPPORT=9\r\n",
            nullptr, false},
        HandEditedRow{"LFOnly",
                      "[DEFAULT]\nCOMPORT1_UDPMODE=1\nCOMPORT1_IPADDRESS=127.0.0.1\nCOMPORT1_UDPPORT=9\n",
                      "lines end in LF only; the settings file needs CR LF", true},
        HandEditedRow{"ByteOrderMark",
                      "\xEF\xBB\xBF[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\n"
                      "COMPORT1_UDPPORT=9\r\n",
                      "it starts with a UTF-8 byte order mark, so its first section has no name and is never "
                      "read; save it without one",
                      true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A link that cannot be opened: exit 4 and the reason, for the device named.
struct OpenRow {
    const char* Name;
    const char* Message;
};
void PrintTo(const OpenRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class CliOpenTest : public CliTest, public ::testing::WithParamInterface<OpenRow> {
protected:
    // The device each row names.
    std::string Device(BoardProcess& Board, TempDir& Dir, int& Holder) {
        // The row's name selects the case. Holder is set only for the busy device and stays open
        // until the test closes it, because the lock taken here lasts as long as that open file.
        const std::string Row = GetParam().Name;
        if (Row == "Missing")
            return Dir / "ttyUSB9";
        if (Row == "RegularFile") {
            WriteFile(Dir / "plain", "text");
            return Dir / "plain";
        }
        // Busy: another program holds the device as the port holds it.
        Holder = open(Board.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a string. LOCK_NB makes a lock that is already taken fail at once
        // instead of waiting.
        EXPECT_GE(Holder, 0);
        EXPECT_EQ(flock(Holder, LOCK_EX | LOCK_NB), 0);
        return Board.PtyPath();
    }
};

TEST_P(CliOpenTest, LinkThatCannotBeOpenedExits4) {
    BoardProcess Board({"--pty"});
    TempDir Dir;
    int Holder = -1;
    const std::string Path = Device(Board, Dir, Holder);
    for (const char* Command : {"adc", "pwm", "monitor"}) {
        std::vector<std::string> Args{"--serial", Path, Command};
        // pwm and monitor get valid arguments, so that the link is the only thing left that can go
        // wrong and the status is 4, not the 2 of a usage error.
        if (std::string(Command) == "pwm")
            Args.insert(Args.end(), {"1", "2"});
        if (std::string(Command) == "monitor")
            Args.insert(Args.end(), {"--count", "1"});
        const CliResult R = RunCli(Args);
        EXPECT_EQ(R.Exit, 4) << Command << ": " << R.Err;
        ASSERT_EQ(SplitLines(R.Err).size(), 1u) << R.Err;
        EXPECT_NE(R.Err.find(Path), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find(GetParam().Message), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out, "");
    }
    if (Holder >= 0)
        close(Holder);
    // The board runs in each row, also where another path is named, so a frame sent to it in spite
    // of the failure would be seen.
    EXPECT_TRUE(Frames(Board).empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, CliOpenTest,
                         ::testing::Values(OpenRow{"Missing", "No such file or directory"},
                                           OpenRow{"RegularFile", "not a serial device"},
                                           OpenRow{"Busy", "held by another program"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CliTest, DeviceWithoutPermissionNamesTheDialoutGroup) {
    // Root is not held back by file permissions. The test is possible only where the child can act
    // as another user, and is skipped elsewhere.
    if (!CanTestRefusedPermissions())
        GTEST_SKIP() << "permissions cannot be refused here (root that cannot drop its privileges)";
    BoardProcess Board({"--pty"});
    ASSERT_EQ(chmod(Board.PtyPath().c_str(), 0), 0);
    // Privileges are dropped in a child, so the test program keeps its own for the tests that
    // follow. Codes 90, 91 and 92 stand for the drop, the exit status and the message.
    const int Status = RunInChild([&] {
        if (!DropPrivileges())
            return 90;
        const CliResult R = RunCli({"--serial", Board.PtyPath(), "adc"});
        const bool Named = R.Err == "vexo-cli: open " + Board.PtyPath() +
                                        ": Permission denied; the device's group, usually dialout, must "
                                        "include the user\n";
        if (R.Exit != 4 || !Named)
            std::fprintf(stderr, "exit %d: %s", R.Exit, R.Err.c_str());
        return R.Exit != 4 ? 91 : Named ? 0 : 92;
    });
    EXPECT_EQ(Status, 0);
}

TEST_F(CliTest, PortsListsDevicesWithoutOpeningThem) {
    const CliResult R = RunCli({"ports"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // A machine without serial devices gives no lines and so nothing to check here; the JSON
    // pattern allows for an empty list in the same way.
    for (const auto& Line : SplitLines(R.Out))
        EXPECT_TRUE(std::regex_match(Line, std::regex("COM[1-9][0-9]*|/dev/.+"))) << Line;
    const CliResult Json = RunCli({"ports", "--json"});
    EXPECT_EQ(Json.Exit, 0);
    EXPECT_TRUE(std::regex_match(Json.Out, std::regex(R"(\{"ports":\[("[^"]+"(,"[^"]+")*)?\]\}\n)")))
        << Json.Out;
    EXPECT_FALSE(Config.IniExists());
}

TEST_F(CliTest, MonitorEndsWithItsSummaryWhenItsReaderGoes) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    CliProcess Cli({"--udp", Udp(Board), "monitor", "--interval", "10"});
    // One line has to arrive first, so that the reader goes away in the middle of a run. At an
    // interval of 10 ms the next write into the closed pipe follows soon after.
    ASSERT_TRUE(Cli.WaitForLines(1));
    Cli.CloseOutput(); // as `| head -1` does
    const CliResult R = Cli.Finish(3000);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_NE(R.Err.find(", timeouts 0, errors 0, late 0\n"), std::string::npos) << R.Err;
}

// The table every program's numbers are held to, through PWM1: a value it takes is the one sent,
// one it refuses is a usage error with nothing sent.
class CliDecimalTest : public CliTest, public ::testing::WithParamInterface<DecimalCase> {};

TEST_P(CliDecimalTest, Pwm1IsReadAsPlainDecimal) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    const CliResult R = RunCli({"--udp", Udp(Board), "pwm", GetParam().Text, "0"});
    // A row without a value is text that must be refused. The rest of the function is for texts
    // that are accepted, which carry the number they stand for.
    if (!GetParam().Value) {
        EXPECT_EQ(R.Exit, 2) << R.Err;
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err.rfind("vexo-cli: ", 0), 0u) << R.Err;
        EXPECT_EQ(Occurrences(R.Err, "vexo-cli: "), 1u) << R.Err;
        // A read afterwards is the only frame the board sees.
        ASSERT_EQ(RunCli({"--udp", Udp(Board), "adc"}).Exit, 0);
        ASSERT_TRUE(Board.WaitForLine("get ADCs"));
        EXPECT_EQ(Frames(Board).size(), 1u);
        return;
    }
    EXPECT_EQ(R.Exit, 0) << R.Err;
    ASSERT_TRUE(Board.WaitForLine("set PWM"));
    const auto Sent = Frames(Board);
    ASSERT_EQ(Sent.size(), 1u);
    char Frame[32];
    // The expected frame is built from the row's number, low byte first: 1023 gives FF from the
    // mask and 03 from the shift, hence "rx 0B FF 03 00 00". The second value is the fixed 0.
    std::snprintf(Frame, sizeof Frame, "rx 0B %02lX %02lX 00 00", *GetParam().Value & 0xFF,
                  *GetParam().Value >> 8);
    EXPECT_NE(Sent[0].find(Frame), std::string::npos) << Sent[0];
}

INSTANTIATE_TEST_SUITE_P(Shared, CliDecimalTest, ::testing::ValuesIn(DecimalCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Leading zeros in options are decimal too: 0310 ms is 310, not octal's 200, and 011 reads are 11.
TEST_F(CliTest, LeadingZerosInOptionsAreDecimal) {
    // link only prints what would be used and sends nothing, so the timeout can be checked before
    // any board is started.
    const CliResult Link = RunCli({"--udp", "127.0.0.1", "--timeout", "0310", "--json", "link"});
    EXPECT_EQ(Link.Exit, 0) << Link.Err;
    EXPECT_NE(Link.Out.find("\"timeout_ms\":310,"), std::string::npos) << Link.Out;
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    const CliResult R = RunCli({"--udp", Udp(Board), "monitor", "--interval", "00", "--count", "011"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // Read as octal, 011 would give 9 lines instead of 11.
    EXPECT_EQ(SplitLines(R.Out).size(), 11u) << R.Out;
    EXPECT_NE(R.Err.find("reads 11, "), std::string::npos) << R.Err;
}

// Output that cannot be written: one line that says so and status 6, whatever was printing.
struct OutputRow {
    const char* Name;
    std::vector<std::string> Args; // after --udp <board>
    StdoutTo Out;
    // The system's text for the error the write is expected to meet; left empty in the rows for a
    // reader that has gone, where no message may appear.
    const char* Reason;
};
void PrintTo(const OutputRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class CliOutputTest : public CliTest, public ::testing::WithParamInterface<OutputRow> {};

TEST_P(CliOutputTest, FailedWriteIsSaidOnceWithStatus6) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    std::vector<std::string> Args{"--udp", Udp(Board)};
    Args.insert(Args.end(), GetParam().Args.begin(), GetParam().Args.end());
    const CliResult R = RunCli(Args, GetParam().Out);
    EXPECT_EQ(R.Exit, 6) << R.Err;
    const std::string Line =
        std::string("vexo-cli: cannot write to standard output: ") + GetParam().Reason + "\n";
    // The first count wants this exact line once, the second allows no other message beside it.
    // For monitor this means that it stops complaining after the first failed write, although 20
    // reads were asked for.
    EXPECT_EQ(Occurrences(R.Err, Line), 1u) << R.Err;
    EXPECT_EQ(Occurrences(R.Err, "vexo-cli: "), 1u) << R.Err;
}

// The text for ENOSPC, which each write to /dev/full returns.
constexpr const char* DiskFull = "No space left on device";
// The text for EBADF, which a write to descriptor 1 returns when the child was started with it
// closed.
constexpr const char* NotOpen = "Bad file descriptor";
const std::vector<std::string> MonitorRun{"monitor", "--interval", "0", "--count", "20"};
// Does what CliLinkTest::With does, but as a free function, because that one is a protected member
// and the row lists below stand outside any fixture.
std::vector<std::string> Plus(std::vector<std::string> A, const std::vector<std::string>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// The pwm row uses --json because plain pwm prints nothing on success, so it would have no write
// that could fail.
INSTANTIATE_TEST_SUITE_P(
    Outputs, CliOutputTest,
    ::testing::Values(
        OutputRow{"AdcFullDisk", {"adc"}, StdoutTo::FullDisk, DiskFull},
        OutputRow{"AdcClosed", {"adc"}, StdoutTo::Closed, NotOpen},
        OutputRow{"AdcJsonFullDisk", {"--json", "adc"}, StdoutTo::FullDisk, DiskFull},
        OutputRow{"PwmJsonClosed", {"--json", "pwm", "1", "2"}, StdoutTo::Closed, NotOpen},
        OutputRow{"LinkFullDisk", {"link"}, StdoutTo::FullDisk, DiskFull},
        OutputRow{"MonitorFullDisk", MonitorRun, StdoutTo::FullDisk, DiskFull},
        OutputRow{"MonitorClosed", MonitorRun, StdoutTo::Closed, NotOpen},
        OutputRow{"MonitorJsonFullDisk", Plus({"--json"}, MonitorRun), StdoutTo::FullDisk, DiskFull},
        OutputRow{"MonitorCsvFullDisk", Plus(MonitorRun, {"--csv", "-"}), StdoutTo::FullDisk, DiskFull},
        OutputRow{"MonitorCsvClosed", Plus(MonitorRun, {"--csv", "-"}), StdoutTo::Closed, NotOpen},
        OutputRow{"HelpFullDisk", {"--help"}, StdoutTo::FullDisk, DiskFull},
        OutputRow{"HelpClosed", {"--help"}, StdoutTo::Closed, NotOpen},
        OutputRow{"VersionFullDisk", {"--version"}, StdoutTo::FullDisk, DiskFull}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A reader that has gone (`| head`) is a quiet end, in every output form.
class CliReaderGoneTest : public CliTest, public ::testing::WithParamInterface<OutputRow> {};

TEST_P(CliReaderGoneTest, IsAQuietSuccess) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    std::vector<std::string> Args{"--udp", Udp(Board)};
    Args.insert(Args.end(), GetParam().Args.begin(), GetParam().Args.end());
    const CliResult R = RunCli(Args, StdoutTo::GoneReader);
    // If SIGPIPE were left to end the program, the status would be 141, that is 128 plus 13.
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // The summary of monitor may still be on standard error; only lines that begin as error
    // messages are ruled out.
    EXPECT_EQ(R.Err.find("vexo-cli: "), std::string::npos) << R.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CliReaderGoneTest,
    ::testing::Values(OutputRow{"Adc", {"adc"}, StdoutTo::GoneReader, ""},
                      OutputRow{"Help", {"--help"}, StdoutTo::GoneReader, ""},
                      OutputRow{"Monitor", MonitorRun, StdoutTo::GoneReader, ""},
                      OutputRow{"MonitorJson", Plus({"--json"}, MonitorRun), StdoutTo::GoneReader, ""},
                      OutputRow{"MonitorCsv", Plus(MonitorRun, {"--csv", "-"}), StdoutTo::GoneReader, ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A stop request while a write waits for a slow reader: the write completes first, so every read
// the summary counts is on standard output, whole.
class CliBlockedOutputTest : public CliTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CliBlockedOutputTest, SignalLosesNoLine) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    // No count is given, so the run goes on until the signal ends it.
    std::vector<std::string> Args{"--udp", Udp(Board), "monitor", "--interval", "0"};
    if (GetParam())
        Args.insert(Args.end(), {"--csv", "-"});
    CliProcess Cli(Args);
    ASSERT_TRUE(Cli.ShrinkOutputPipe());
    // 4095 characters and a newline make 4096 bytes, exactly the size the pipe was shrunk to, so
    // there is no room left for even one byte from the program.
    const std::string Filler = std::string(4095, 'x') + "\n";
    ASSERT_TRUE(Cli.FillOutputPipe(Filler));
    // The program waits in a write to its standard output (system call 1 on descriptor 1).
    bool Writing = false;
    // /proc/PID/syscall shows the number and arguments of the call a process is blocked in; 1 is
    // write on x86-64. Polling this replaces a guessed delay, so the signal is sent only when the
    // write is known to be waiting.
    for (int Waited = 0; Waited < 20000 && !Writing; Waited += 10) {
        Writing =
            ReadFile("/proc/" + std::to_string(Cli.Id()) + "/syscall").value_or("").rfind("1 0x1 ", 0) == 0;
        if (!Writing)
            usleep(10 * 1000);
    }
    ASSERT_TRUE(Writing);
    Cli.Signal(SIGTERM);
    // Nothing is read until the signal has been taken, which ends the waiting write: read
    // earlier, and the write could find room before it looks for a signal.
    const std::regex Pending(R"((SigPnd|ShdPnd):\s*[0-9a-f]*[4-7c-f][0-9a-f]{3}\n)");
    // The masks in /proc/PID/status are hexadecimal with bit N-1 for signal N. SIGTERM is 15, so
    // its bit has the value 0x4000, in the fourth digit from the right. The pattern accepts the
    // digits with that bit set, 4 to 7 and c to f, and the signal counts as taken once neither
    // mask matches.
    bool Taken = false;
    for (int Waited = 0; Waited < 20000 && !Taken; Waited += 10) {
        const std::string Status = ReadFile("/proc/" + std::to_string(Cli.Id()) + "/status").value_or("");
        Taken = !std::regex_search(Status, Pending);
        if (!Taken)
            usleep(10 * 1000);
    }
    ASSERT_TRUE(Taken);
    // Reading begins only here. It makes room in the pipe, so the write that was cut short can be
    // made again and completed.
    const CliResult R = Cli.Finish(10000);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // The filler went into the pipe first, so it has to come out first and unbroken; everything
    // after it is the program's own output.
    ASSERT_EQ(R.Out.rfind(Filler, 0), 0u);
    const std::string Written = R.Out.substr(Filler.size());
    ASSERT_FALSE(Written.empty());
    EXPECT_EQ(Written.back(), '\n');
    const auto Lines = SplitLines(Written);
    // In the CSV form the first line is the header, which is no read and must not be compared with
    // the summary's count.
    const size_t Rows = Lines.size() - (GetParam() ? 1 : 0);
    EXPECT_NE(R.Err.find("reads " + std::to_string(Rows) + ", "), std::string::npos)
        << Rows << " lines; " << R.Err;
    // A loaded machine may let a reply come late; that read is still a line of its own.
    const std::regex Whole(GetParam() ? "[0-9]+\\.[0-9]{3},(0,0,[0-9]+,512,ok|,,,,timeout),[0-9]{4}-[0-9]{2}-"
                                        "[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"
                                      : "[0-9]+\\.[0-9]{3} (ADC1=0 ADC2=0 ADC3=[0-9]+ ADC4=512|timeout)");
    // Starts after the header in the CSV form. Matching each line as a whole finds both a line cut
    // off by the signal and a part written twice when the write was resumed.
    for (size_t I = GetParam() ? 1 : 0; I < Lines.size(); ++I)
        ASSERT_TRUE(std::regex_match(Lines[I], Whole)) << I << ": " << Lines[I];
}

INSTANTIATE_TEST_SUITE_P(Forms, CliBlockedOutputTest, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Csv" : "Text"; });

} // namespace
} // namespace vexo::test
