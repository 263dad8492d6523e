// Reading a recording back, and the clock time of a read (utc) it holds, as the monitor and
// vexo-cli write and read them. LO..HI, which the monitor's limits share with vexo-cli, is in
// test_sequence.cpp.
#include "TestSupport.h"
#include "client/Readings.h"
#include "client/RecordingReader.h"

#include <gtest/gtest.h>
#include <sstream>

namespace vexo::test {
namespace {

// --- utc ---
struct UtcCase {
    const char* Name;
    // Milliseconds since the start of 1970 in UTC, negative for a time before it.
    int64_t Ms;
    const char* Text;
};
// gtest finds this through the type of the case and prints the name in a failure instead of the
// struct's raw bytes.
void PrintTo(const UtcCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class UtcTextTest : public ::testing::TestWithParam<UtcCase> {};

// Writer and reader are each held against the same literal, so a mistake that both share cannot
// cancel out as it would in a plain round trip.
TEST_P(UtcTextTest, WrittenAndReadBack) {
    EXPECT_EQ(UtcText(GetParam().Ms), GetParam().Text);
    EXPECT_EQ(ParseUtcText(GetParam().Text), GetParam().Ms);
}

// 951782400999 is 11016 days of 86400 s and 999 ms, which falls on 29 February because 2000 is a
// leap year although it ends a century. -1 needs a division that rounds down: second -1 with 999
// ms left over. Truncation towards zero would give second 0 and -1 ms.
INSTANTIATE_TEST_SUITE_P(Times, UtcTextTest,
                         ::testing::Values(UtcCase{"Epoch", 0, "1970-01-01T00:00:00.000Z"},
                                           UtcCase{"Bench", 1797828912345, "2026-12-21T04:55:12.345Z"},
                                           UtcCase{"LeapDay", 951782400999, "2000-02-29T00:00:00.999Z"},
                                           UtcCase{"EndOfCentury", 4102444799000, "2099-12-31T23:59:59.000Z"},
                                           UtcCase{"BeforeEpoch", -1, "1969-12-31T23:59:59.999Z"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(UtcText, OnlyThatFormIsRead) {
    // Apart from the empty one, each text leaves the form in one place. "+026" has the length of a
    // year and would pass a number parser that takes a sign; 30 February has digits in range and
    // fails only on the length of its month.
    for (const char* Text :
         {"", "2026-12-21T04:55:12.345", "2026-12-21 04:55:12.345Z", "2026-12-21T04:55:12Z",
          "2026-02-30T00:00:00.000Z", "2026-13-01T00:00:00.000Z", "2026-12-21T24:00:00.000Z",
          "2026-12-21T04:60:00.000Z", "2026-12-21T04:55:60.000Z", "2026-12-21T04:55:12.345z",
          "+026-12-21T04:55:12.345Z", "2026-12-21T04:55:12.3456Z"})
        EXPECT_FALSE(ParseUtcText(Text)) << Text;
}

TEST(UtcText, WallClockIsNow) {
    // 2026 or later, and not far in the future: the clock of this machine, in milliseconds.
    const int64_t Now = WallClockMs();
    // Both literals are in the accepted form, so the results are dereferenced without a check. A
    // clock that counted seconds would land in January 1970 and fail here.
    EXPECT_GT(Now, *ParseUtcText("2026-01-01T00:00:00.000Z"));
    EXPECT_LT(Now, *ParseUtcText("2100-01-01T00:00:00.000Z"));
}

// --- Recordings read back ---
struct FileCase {
    const char* Name;
    std::string Text;
    // Rows accepted. A timeout or an error row counts too, although its four value columns are
    // empty.
    size_t Readings;
    std::vector<uint64_t> BadLines;
    // Follows from the header alone, so a file without rows can have it.
    bool HasUtc;
    const char* Error; // "" when it can be read
};
void PrintTo(const FileCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class RecordingFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(RecordingFiles, ReadWithEveryBadRowNamed) {
    std::istringstream In(GetParam().Text);
    const TRecording R = ReadRecording(In);
    EXPECT_EQ(R.Error, GetParam().Error);
    EXPECT_EQ(R.Readings.size(), GetParam().Readings);
    std::vector<uint64_t> Lines;
    // The reasons are left out here; BadRowSaysWhereAndWhy checks the text of one.
    for (const TBadRow& B : R.BadRows)
        Lines.push_back(B.Line);
    EXPECT_EQ(Lines, GetParam().BadLines);
    EXPECT_EQ(R.HasUtc, GetParam().HasUtc);
}

const std::string Header = "time_s,adc1,adc2,adc3,adc4,status,utc\n";
const std::string OldHeader = "time_s,adc1,adc2,adc3,adc4,status\n";
const std::string Row = "0.100,1,2,3,4,ok,2026-12-21T04:55:12.345Z\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RecordingFiles,
    ::testing::Values(
        FileCase{"WithUtc", Header + Row + "0.200,,,,,timeout,2026-12-21T04:55:12.445Z\n", 2, {}, true, ""},
        FileCase{"BeforeUtc", OldHeader + "0.100,1,2,3,4,ok\n0.200,,,,,error\n", 2, {}, false, ""},
        FileCase{"WindowsLineEnds",
                 "time_s,adc1,adc2,adc3,adc4,status,utc\r\n0.1,1,2,3,4,ok,2026-12-21T04:55:12.345Z\r\n",
                 1,
                 {},
                 true,
                 ""},
        FileCase{"EmptyLinesAtTheEnd", Header + Row + "\n\n", 1, {}, true, ""},
        FileCase{"HeaderOnly", Header, 0, {}, true, ""},
        FileCase{"BadRowsNamed",
                 Header + Row + "0.2,x,2,3,4,ok,2026-12-21T04:55:12.345Z\n" + Row +
                     "0.3,1,2,3,40000,ok,2026-12-21T04:55:12.345Z\n" +
                     "0.4,1,2,3,4,maybe,2026-12-21T04:55:12.345Z\n" + "0.5,1,2,3,4,ok\n" +
                     "-1,1,2,3,4,ok,2026-12-21T04:55:12.345Z\n" +
                     "0.6,1,2,3,4,timeout,2026-12-21T04:55:12.345Z\n" + "0.7,1,2,3,4,ok,yesterday\n" +
                     "0.8,1,2,3,4,ok,2026-12-21T04:55:12.345Z,extra\n" + Row,
                 3,
                 {3, 5, 6, 7, 8, 9, 10, 11},
                 true,
                 ""},
        FileCase{
            "UtcInAnOldFile", OldHeader + "0.100,1,2,3,4,ok,2026-12-21T04:55:12.345Z\n", 0, {2}, false, ""},
        FileCase{"NotARecording",
                 "a,b,c\n1,2,3\n",
                 0,
                 {},
                 false,
                 "line 1 is not the header of a recording (time_s,adc1,adc2,adc3,adc4,status,utc)"},
        FileCase{"Empty", "", 0, {}, false, "the file is empty"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RecordingReader, BadRowSaysWhereAndWhy) {
    std::istringstream In(Header + Row + "0.2,1,2,0x3,4,ok,2026-12-21T04:55:12.345Z\n");
    const TRecording R = ReadRecording(In);
    ASSERT_EQ(R.BadRows.size(), 1u);
    EXPECT_EQ(DescribeBadRow(R.BadRows[0]), "line 3: adc3: '0x3' is not a decimal number");
}

TEST(RecordingReader, ReadsBackWhatTheWriterWrote) {
    TempDir Dir;
    // The values include both ends of a 16-bit signed number. 1005 ms is 1.005 s, which would come
    // back as another time if the zeros of the fraction were lost. The clock times advance by the
    // same 1005 and 3600000 ms as the readings.
    const std::vector<TReading> Written{{0, TReadStatus::Ok, {-32768, 0, 1, 32767}, 1797828912345},
                                        {1005, TReadStatus::Timeout, {}, 1797828913350},
                                        {3600000, TReadStatus::Ok, {5, 6, 7, 8}, 1797832512345}};
    {
        TCsvWriter W;
        ASSERT_TRUE(W.Open(Dir / "r.csv"));
        for (const TReading& R : Written)
            ASSERT_TRUE(W.Write(R));
        // Closed and checked before the file is read, so that buffered rows are on disk and a
        // failure to write them shows here.
        ASSERT_TRUE(W.Close());
    }
    const TRecording R = ReadRecordingFile(Dir / "r.csv");
    ASSERT_EQ(R.Error, "");
    EXPECT_TRUE(R.BadRows.empty());
    // The loop indexes both lists by the length of Written, so a shorter result must stop the test
    // first.
    ASSERT_EQ(R.Readings.size(), Written.size());
    for (size_t I = 0; I < Written.size(); ++I) {
        EXPECT_EQ(R.Readings[I].TimeMs, Written[I].TimeMs) << I;
        EXPECT_EQ(R.Readings[I].Status, Written[I].Status) << I;
        EXPECT_EQ(R.Readings[I].Values, Written[I].Values) << I;
        EXPECT_EQ(R.Readings[I].UtcMs, Written[I].UtcMs) << I;
    }
}

TEST(RecordingReader, FileThatCannotBeOpenedSaysWhy) {
    TempDir Dir;
    // The expected text is the C library's usual one for ENOENT.
    EXPECT_EQ(ReadRecordingFile(Dir / "missing.csv").Error, "No such file or directory");
}

} // namespace
} // namespace vexo::test
