/*
 * Turns readings into text, JSON and CSV, writes CSV recordings, and keeps running statistics. The
 * CSV writer starts with Open or Attach, takes rows through Write and ends with Close, which also
 * runs from the destructor. Its stream calls report through Check, which latches the first
 * failure, so a caller may ignore single results and still learn from Close that something went
 * wrong. ParseUtcText reads back what UtcText wrote, which lets a recording be loaded again.
 */
#include "client/Readings.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vexo {
namespace {
// Compared with the readings' own TimeMs, not with a clock, so flushing happens only when a row
// arrives.
constexpr uint64_t FlushEveryMs = 1000;

std::string Join(const TADCValues& Values, const char* Separator) {
    std::string Text;
    for (size_t I = 0; I < ADCChannels; ++I) {
        if (I)
            Text += Separator;
        Text += std::to_string(Values[I]);
    }
    return Text;
}
} // namespace

std::string ADCText(const TADCValues& Values) {
    std::string Text;
    for (size_t I = 0; I < ADCChannels; ++I)
        Text += (I ? " ADC" : "ADC") + std::to_string(I + 1) + "=" + std::to_string(Values[I]);
    return Text;
}

std::string ADCJson(const TADCValues& Values) {
    return "{\"adc\":[" + Join(Values, ",") + "]}";
}

std::string JsonString(std::string_view Text) {
    std::string Json = "\"";
    for (const char C : Text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test
        // below 0x20. As unsigned values they go through unchanged.
        const auto B = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Json += '\\';
            Json += C;
        } else if (B < 0x20) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", B);
            Json += Escape;
        } else {
            Json += C;
        }
    }
    return Json + "\"";
}

std::string SecondsText(uint64_t TimeMs) {
    char Millis[4];
    // The zero padding keeps the fraction right: 12005 ms gives "12" and "005", where unpadded
    // digits would read as 12.5 s.
    std::snprintf(Millis, sizeof Millis, "%03u", static_cast<unsigned>(TimeMs % 1000));
    return std::to_string(TimeMs / 1000) + "." + Millis;
}

int64_t WallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string UtcText(int64_t UtcMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> T{milliseconds(UtcMs)};
    // floor rounds towards the past, so times before 1970 work too: -1 ms falls on 1969-12-31 and
    // leaves 23:59:59.999 as the time of day. Truncation would give a negative time of day.
    const sys_days Day = floor<days>(T);
    const year_month_day Date(Day);
    const hh_mm_ss<milliseconds> Clock(T - Day);
    char Text[40];
    std::snprintf(Text, sizeof Text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(Date.year()),
                  static_cast<unsigned>(Date.month()), static_cast<unsigned>(Date.day()),
                  static_cast<int>(Clock.hours().count()), static_cast<int>(Clock.minutes().count()),
                  static_cast<int>(Clock.seconds().count()), static_cast<int>(Clock.subseconds().count()));
    return Text;
}

std::optional<int64_t> ParseUtcText(std::string_view Text) {
    // "YYYY-MM-DDTHH:MM:SS.mmmZ": every other character is fixed.
    static constexpr std::string_view Form = "0000-00-00T00:00:00.000Z";
    // The length is settled first, so the loop and Field below can index Text without further
    // checks.
    if (Text.size() != Form.size())
        return std::nullopt;
    for (size_t I = 0; I < Form.size(); ++I) {
        const bool Digit = Text[I] >= '0' && Text[I] <= '9';
        // A '0' in Form stands for any digit; other characters must match exactly.
        if (Form[I] == '0' ? !Digit : Text[I] != Form[I])
            return std::nullopt;
    }
    // Relies on the loop above having found digits at these places; it checks nothing itself.
    auto Field = [Text](size_t At, size_t Width) {
        int V = 0;
        for (size_t I = At; I < At + Width; ++I)
            V = V * 10 + (Text[I] - '0');
        return V;
    };
    using namespace std::chrono;
    const year_month_day Date{year(Field(0, 4)), month(static_cast<unsigned>(Field(5, 2))),
                              day(static_cast<unsigned>(Field(8, 2)))};
    const int Hours = Field(11, 2), Minutes = Field(14, 2), Seconds = Field(17, 2);
    // The digits alone would admit 2026-02-30, which Date.ok() refuses. A leap second written as
    // 60 is refused as well.
    if (!Date.ok() || Hours > 23 || Minutes > 59 || Seconds > 59)
        return std::nullopt;
    const milliseconds Ms = sys_days(Date).time_since_epoch() + hours(Hours) + minutes(Minutes) +
                            std::chrono::seconds(Seconds) + milliseconds(Field(20, 3));
    return Ms.count();
}

std::string ReadingText(const TReading& R) {
    const std::string Time = SecondsText(R.TimeMs);
    if (R.Status == TReadStatus::Ok)
        return Time + " " + ADCText(R.Values);
    return Time + " " + std::string(StatusWord(R.Status));
}

std::string ReadingJson(const TReading& R) {
    const std::string Values = R.Status == TReadStatus::Ok ? "[" + Join(R.Values, ",") + "]" : "null";
    return "{\"time_s\":" + SecondsText(R.TimeMs) + ",\"adc\":" + Values + ",\"status\":\"" +
           std::string(StatusWord(R.Status)) + "\"}";
}

std::string ReadingCsv(const TReading& R) {
    // Three commas separate four empty values, so a failed row has as many fields as a good one
    // and the status stays in sixth place.
    const std::string Values = R.Status == TReadStatus::Ok ? Join(R.Values, ",") : ",,,";
    return SecondsText(R.TimeMs) + "," + Values + "," + std::string(StatusWord(R.Status)) + "," +
           UtcText(R.UtcMs);
}

TCsvWriter::~TCsvWriter() {
    (void)Close();
}

bool TCsvWriter::Open(const std::string& Path) {
    (void)Close();
    FPath = Path;
    Failed = false;
    FError.clear();
    File = std::fopen(Path.c_str(), "w");
    if (!File) {
        FError = std::strerror(errno);
        return false;
    }
    Owned = true;
    // If the header cannot be written the file stays open, but Failed is set and Close will return
    // false.
    return Check(std::fprintf(File, "%s\n", CsvHeader) > 0);
}

bool TCsvWriter::Attach(std::FILE* Stream) {
    (void)Close();
    FPath = "-";
    Failed = false;
    FError.clear();
    File = Stream;
    // Close then flushes the stream but leaves it open for its owner.
    Owned = false;
    return Check(std::fprintf(File, "%s\n", CsvHeader) > 0);
}

bool TCsvWriter::Check(bool Ok) {
    // Only the first failure stores its reason. errno must be read here, before another library
    // call can change it.
    if (!Ok && !Failed) {
        Failed = true;
        FError = std::strerror(errno);
    }
    return Ok;
}

bool TCsvWriter::Write(const TReading& R) {
    if (!File)
        return false;
    const bool Written = Check(std::fprintf(File, "%s\n", ReadingCsv(R).c_str()) > 0);
    // With rows at 400, 900, 1300 and 2200 ms, the one at 1300 flushes and the one at 2200 does
    // not, being 900 ms later. The subtraction is unsigned, so a time before the last flush wraps
    // to a huge number and flushes too.
    if (R.TimeMs - LastFlushMs >= FlushEveryMs) {
        LastFlushMs = R.TimeMs;
        // Flush stands first so that it runs even when this row failed.
        return Flush() && Written;
    }
    return Written;
}

bool TCsvWriter::Flush() {
    return File && Check(std::fflush(File) == 0);
}

bool TCsvWriter::Close() {
    if (!File)
        return !Failed;
    bool Ok = Flush();
    // fclose is called before Ok is looked at, so a failed flush does not leave the file open.
    if (Owned)
        Ok = Check(std::fclose(File) == 0) && Ok;
    // Failed and FError are kept, so the reason can still be read after closing and a second Close
    // gives the same verdict.
    File = nullptr;
    Owned = false;
    LastFlushMs = 0;
    return Ok && !Failed;
}

void TReadingSummary::Add(const TReading& R) {
    ++FReads;
    if (R.Status != TReadStatus::Ok) {
        if (R.Status == TReadStatus::Timeout)
            ++FTimeouts;
        FLastFailure = R.Status;
        return;
    }
    for (size_t I = 0; I < ADCChannels; ++I) {
        // The first success seeds both limits. Starting from the initial zeros, readings of 5 and
        // 9 would report a minimum of 0.
        if (FSuccesses == 0 || R.Values[I] < FMin[I])
            FMin[I] = R.Values[I];
        if (FSuccesses == 0 || R.Values[I] > FMax[I])
            FMax[I] = R.Values[I];
        FSum[I] += R.Values[I];
    }
    // Counted after the loop, because the loop takes zero to mean that this is the first success.
    ++FSuccesses;
}

double TReadingSummary::Mean(size_t Channel) const {
    return FSuccesses ? static_cast<double>(FSum[Channel]) / static_cast<double>(FSuccesses) : 0.0;
}

std::string TReadingSummary::Text() const {
    std::string Text = "reads " + std::to_string(FReads) + ", timeouts " + std::to_string(FTimeouts) +
                       ", errors " + std::to_string(Errors()) + ", late " + std::to_string(FLate) + "\n";
    for (size_t I = 0; I < ADCChannels; ++I) {
        Text += "ADC" + std::to_string(I + 1);
        if (FSuccesses == 0) {
            Text += " no values\n";
            continue;
        }
        char Mean[32];
        // The local buffer hides the method of the same name, hence this->.
        std::snprintf(Mean, sizeof Mean, "%.1f", this->Mean(I));
        Text +=
            " min " + std::to_string(FMin[I]) + " mean " + Mean + " max " + std::to_string(FMax[I]) + "\n";
    }
    return Text;
}

} // namespace vexo
