// Every place where a person reads the link's facts, held against the port's table: the serial
// dialog's rate items, the --help of vexo-cli and vexo-board, the manual pages made from them
// and their examples, the read-me files, the error for a rate not in the table and the shell
// completion of --baud. The simulator keeps
// its own copy of the UDP port on purpose, so its texts are held against the table here too.
#include "dialogs/DCOMPort.h"
#include "forms/qt/QtForms.h"
#include "port/LinkFacts.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sys/wait.h>

namespace vexo::test {
namespace {

struct TRun {
    int Exit = -1;
    std::string Out; // standard output and error together
};

// Program run with Args through the shell, none of which the shell needs to quote.
TRun RunProgram(const std::string& Program, const std::string& Args) {
    TRun R;
    FILE* Pipe =
        popen(("ASAN_OPTIONS=detect_leaks=0 '" + Program + "' " + Args + " 2>&1 </dev/null").c_str(), "r");
    if (!Pipe)
        return R;
    char Buf[4096];
    for (size_t N; (N = fread(Buf, 1, sizeof Buf, Pipe)) > 0;)
        R.Out.append(Buf, N);
    const int Status = pclose(Pipe);
    R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return R;
}

// A manual page as a person reads it: without font changes, with plain hyphens.
std::string Unroff(std::string Page) {
    Page = std::regex_replace(Page, std::regex(R"(\\f[BIRP])"), "");
    Page = std::regex_replace(Page, std::regex(R"(\\-)"), "-");
    return Page;
}

// The text that describes Option: from the line that begins with it up to a blank line or the
// next line that begins with an option or a formatting request.
std::string Paragraph(const std::string& Text, const std::string& Option) {
    std::smatch M;
    if (!std::regex_search(Text, M, std::regex("(^|\n) *" + Option + "[ ,=\n]")))
        return "";
    const size_t Begin = static_cast<size_t>(M.position(0) + M.length(0));
    std::smatch End;
    const std::string Rest = Text.substr(Begin);
    if (!std::regex_search(Rest, End, std::regex("\n *(\n|-|\\.)")))
        return Rest;
    return Rest.substr(0, static_cast<size_t>(End.position(0)));
}

std::vector<uint32_t> Numbers(const std::string& Text) {
    std::vector<uint32_t> Found;
    const std::regex Number("[0-9]+");
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Number); It != std::sregex_iterator(); ++It)
        Found.push_back(static_cast<uint32_t>(std::stoul(It->str())));
    return Found;
}

const std::vector<uint32_t> Rates(std::begin(BaudRates), std::end(BaudRates));

enum class TPlace { CliHelp, CliMan, BoardHelp, BoardMan };

std::string TextOf(TPlace Place) {
    switch (Place) {
    case TPlace::CliHelp:
        return RunProgram(VEXO_CLI_PATH, "--help").Out;
    case TPlace::CliMan:
        return Unroff(ReadFile(VEXO_CLI_MAN).value_or(""));
    case TPlace::BoardHelp:
        return RunProgram(VEXO_BOARD_PATH, "--help").Out;
    case TPlace::BoardMan:
        return Unroff(ReadFile(VEXO_BOARD_MAN).value_or(""));
    }
    return "";
}

struct TShownDefault {
    const char* Name;
    TPlace Place;
    const char* Option;
    uint32_t Default; // the number after "default", the port of an ADDR:PORT
    bool ListsRates;  // the numbers before "(default" are the rate table
};

void PrintTo(const TShownDefault& Row, std::ostream* Os) {
    *Os << Row.Name;
}

class ShownDefaults : public ::testing::TestWithParam<TShownDefault> {};

TEST_P(ShownDefaults, AreTheTables) {
    const TShownDefault& Row = GetParam();
    const std::string Text = TextOf(Row.Place);
    ASSERT_FALSE(Text.empty());
    const std::string Shown = Paragraph(Text, Row.Option);
    ASSERT_FALSE(Shown.empty()) << Row.Option << " not found in\n" << Text;
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Shown, M, std::regex(R"(\(default[^0-9)]*([0-9.]+:)?([0-9]+)[;)])")))
        << Shown;
    EXPECT_EQ(std::stoul(M[2].str()), Row.Default) << Shown;
    if (Row.ListsRates) {
        EXPECT_EQ(Numbers(M.prefix().str()), Rates) << Shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShownDefaults,
    ::testing::Values(
        TShownDefault{"cli_help_baud", TPlace::CliHelp, "--baud", BaudRates[DefaultBaudIndex], true},
        TShownDefault{"cli_man_baud", TPlace::CliMan, "--baud", BaudRates[DefaultBaudIndex], true},
        TShownDefault{"cli_help_udp", TPlace::CliHelp, "--udp", DefaultUDPPort, false},
        TShownDefault{"cli_man_udp", TPlace::CliMan, "--udp", DefaultUDPPort, false},
        TShownDefault{"cli_help_quiet_time", TPlace::CliHelp, "--quiet-time", DefaultQuietTimeMs, false},
        TShownDefault{"cli_man_quiet_time", TPlace::CliMan, "--quiet-time", DefaultQuietTimeMs, false},
        TShownDefault{"cli_help_timeout", TPlace::CliHelp, "--timeout", DefaultTimeoutMs, false},
        TShownDefault{"cli_man_timeout", TPlace::CliMan, "--timeout", DefaultTimeoutMs, false},
        TShownDefault{"board_help_udp", TPlace::BoardHelp, "--udp", DefaultUDPPort, false},
        TShownDefault{"board_man_udp", TPlace::BoardMan, "--udp", DefaultUDPPort, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The worked examples of the manual pages and the read-me files: every peer address with a
// port, every "port N" and every --baud that they show.
struct TExamples {
    const char* Name;
    const char* Path;
    bool Roff; // a manual page
};

void PrintTo(const TExamples& Row, std::ostream* Os) {
    *Os << Row.Name;
}

class ShownExamples : public ::testing::TestWithParam<TExamples> {};

TEST_P(ShownExamples, UseThePortAndTheRatesOfTheTable) {
    const TExamples& Row = GetParam();
    const std::optional<std::string> File = ReadFile(Row.Path);
    ASSERT_TRUE(File) << Row.Path;
    const std::string Text = Row.Roff ? Unroff(*File) : *File;
    size_t Seen = 0;
    const auto Each = [&](const char* Pattern, const auto& Check) {
        const std::regex Re(Pattern);
        for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Re); It != std::sregex_iterator();
             ++It) {
            ++Seen;
            Check(static_cast<uint32_t>(std::stoul((*It)[1].str())), It->str());
        }
    };
    const auto IsThePort = [](uint32_t Port, const std::string& Shown) {
        // Port 0 asks the system for a free one; no example means the board by it.
        if (Port != 0) {
            EXPECT_EQ(Port, DefaultUDPPort) << Shown;
        }
    };
    Each(R"((?:[0-9]{1,3}\.){3}[0-9]{1,3}:([0-9]+))", IsThePort);
    Each(R"([Pp]ort ([0-9]+))", IsThePort);
    Each(R"(UDPPORT=([0-9]+))", IsThePort);
    Each(R"(--baud ([0-9]+))", [](uint32_t Rate, const std::string& Shown) {
        EXPECT_NE(std::find(std::begin(BaudRates), std::end(BaudRates), Rate), std::end(BaudRates)) << Shown;
    });
    EXPECT_GT(Seen, 0u) << "no example found in " << Row.Path;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShownExamples,
    ::testing::Values(TExamples{"cli_man", VEXO_CLI_MAN, true}, TExamples{"board_man", VEXO_BOARD_MAN, true},
                      TExamples{"window_man", VEXO_WINDOW_MAN, true},
                      TExamples{"readme", VEXO_SOURCE_DIR "/README.md", false},
                      TExamples{"windows_readme", VEXO_SOURCE_DIR "/scripts/windows-readme.txt", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RateShown, RefusedRateNamesTheTable) {
    const TRun R = RunProgram(VEXO_CLI_PATH, "--serial /dev/null --baud 7 adc");
    EXPECT_EQ(R.Exit, 2) << R.Out;
    std::smatch M;
    ASSERT_TRUE(std::regex_search(R.Out, M, std::regex("'7' is not one of the rates ([0-9, ]+)"))) << R.Out;
    EXPECT_EQ(Numbers(M[1].str()), Rates);
}

TEST(RateShown, CompletionOffersTheTable) {
    const std::string Script = ReadFile(VEXO_SOURCE_DIR "/cli/vexo-cli.bash-completion").value_or("");
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Script, M, std::regex("--baud\\)\n[^\n]* -W \"([^\"]*)\"")));
    EXPECT_EQ(Numbers(M[1].str()), Rates);
}

// The dialog's items are the table, in its order, with their access keys where the form has
// always had them.
TEST(RateShown, DialogItemsAreTheTable) {
    const char* const Captions[] = {"&600",   "120&0",  "&2400",  "&4800",  "&9600",
                                    "1&9200", "&38400", "&57600", "&115200"};
    TDlgCOMPort Dialog(nullptr);
    ASSERT_EQ(static_cast<size_t>(Dialog.RadioGroup1->Count()), std::size(BaudRates));
    ASSERT_EQ(std::size(Captions), std::size(BaudRates));
    for (int I = 0; I < Dialog.RadioGroup1->Count(); ++I) {
        const std::string Text = QtItemOf(Dialog.RadioGroup1, I)->text().toStdString();
        EXPECT_EQ(Text, Captions[I]) << "item " << I;
        EXPECT_EQ(std::regex_replace(Text, std::regex("&"), ""), std::to_string(BaudRates[I]))
            << "item " << I;
    }
}

} // namespace
} // namespace vexo::test
