// Why a hand-edited settings file reads other than it looks: the reasons for its bytes.
#include "TestSupport.h"
#include "client/SettingsLint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vexo;

namespace {

// Feeds the settings lint raw bytes and compares the reasons it gives, word for word and in order,
// with those expected. The strings here are the expected wordings, shared by the table of texts
// and by the test on real files. The table goes through LintSettingsText, where a row with no
// reasons must come back empty; the file test goes through LintSettingsFile, which puts the path
// before each reason.
const std::string LFOnly = "lines end in LF only; the settings file needs CR LF";
const std::string Mark = "it starts with a UTF-8 byte order mark, so its first section has no name and is "
                         "never read; save it without one";
const std::string Utf16 = "it is saved as UTF-16 (\"Unicode\"); the settings file needs 8-bit text, such as "
                          "UTF-8 without a byte order mark";
std::string Before(int Line) {
    return "line " + std::to_string(Line) +
           " comes before the first section line (such as [DEFAULT]), so it is never read";
}

struct LintRow {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Reasons;
};
void PrintTo(const LintRow& R, std::ostream* Os) {
    *Os << R.Name;
}
class SettingsLint : public ::testing::TestWithParam<LintRow> {};

TEST_P(SettingsLint, NamesWhatTheStoreReadsOtherThanItLooks) {
    EXPECT_EQ(LintSettingsText(GetParam().Bytes), GetParam().Reasons);
}

// The UTF-16 rows pass their length, 12, because a plain literal would end at its first NUL, after
// three bytes. Where two reasons apply, the byte order mark comes before the line ends; a text
// wholly in LF gets that reason alone, even with a key before the first section.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsLint,
    ::testing::Values(
        LintRow{"AsTheToolWritesIt", "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n\r\n[OTHER]\r\nA=1\r\n", {}},
        LintRow{"Empty", "", {}}, LintRow{"CROnlyIsReadAsItLooks", "[DEFAULT]\rCOMPORT1_UDPMODE=1\r", {}},
        LintRow{"BlankLinesFirst", "\r\n\r\n[DEFAULT]\r\nA=1\r\n", {}},
        LintRow{"LFOnly", "[DEFAULT]\nCOMPORT1_UDPMODE=1\nCOMPORT1_IPADDRESS=127.0.0.1\n", {LFOnly}},
        LintRow{"OneLineEndsInLFOnly",
                "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\nCOMPORT1_IPADDRESS=127.0.0.1\r\n",
                {"line 2 has line ends in LF only; the settings file needs CR LF"}},
        LintRow{"LFOnlyWithAKeyFirstIsToldOnce", "A=1\n[DEFAULT]\n", {LFOnly}},
        LintRow{"ByteOrderMark", "\xEF\xBB\xBF[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n", {Mark}},
        LintRow{"ByteOrderMarkAndLFOnly", "\xEF\xBB\xBF[DEFAULT]\nCOMPORT1_UDPMODE=1\n", {Mark, LFOnly}},
        LintRow{"Utf16LittleEndian", std::string("\xFF\xFE[\0D\0]\0\r\0\n\0", 12), {Utf16}},
        LintRow{"Utf16BigEndian", std::string("\xFE\xFF\0[\0D\0]\0\r\0\n", 12), {Utf16}},
        LintRow{"KeysBeforeAnySection", "COMPORT1_UDPMODE=1\r\n[DEFAULT]\r\n", {Before(1)}},
        LintRow{"ABlankBeforeTheSectionLine", "\r\n [DEFAULT]\r\nA=1\r\n", {Before(2)}},
        LintRow{"NothingCountsAfterCtrlZ", "[DEFAULT]\r\nA=1\r\n\x1a\nB=2\n", {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SettingsLintFile, NamesTheFileAndLooksOnlyAtRegularFiles) {
    test::TempDir Dir;
    const std::string Path = Dir / "vexo-test.ini";
    EXPECT_TRUE(LintSettingsFile(Path).empty()) << "missing";
    test::WriteFile(Path, "[DEFAULT]\nA=1\n");
    EXPECT_EQ(LintSettingsFile(Path), std::vector<std::string>{Path + ": " + LFOnly});
    // The name must be free first, as mkfifo fails on an existing path.
    ASSERT_EQ(unlink(Path.c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a lint
    // that opened it that way would hang the test.
    ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    EXPECT_TRUE(LintSettingsFile(Path).empty()) << "a FIFO is the store's to refuse, and must not block";
}

} // namespace
