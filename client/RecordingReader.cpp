/*
 * Parses a CSV recording back into readings, one line at a time. The header decides whether rows
 * have six or seven fields; without a known header reading stops with an error. After that each
 * row stands alone: ParseRow gives an empty string for a good row or the reason for a bad one, and
 * ReadRecording files the row under Readings or BadRows accordingly.
 */
#include "client/RecordingReader.h"

#include "client/DecimalText.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

namespace vexo {
namespace {
constexpr int64_t LongestRunMs = int64_t{1} << 50; // as far as the plot keeps times

std::optional<TReadStatus> StatusOf(std::string_view Word) {
    // Comparing with StatusWord's own output keeps the reader in step with the words the CSV
    // writer uses.
    for (const TReadStatus S : {TReadStatus::Ok, TReadStatus::Timeout, TReadStatus::WrongLength})
        if (Word == StatusWord(S))
            return S;
    return std::nullopt;
}

// Splits at every comma; Fields gets at most N, Count how many there were.
template <size_t N> size_t SplitFields(std::string_view Row, std::array<std::string_view, N>& Fields) {
    size_t Count = 0;
    for (;;) {
        const size_t Comma = Row.find(',');
        // Surplus fields are counted but not stored, so the caller can report the true number:
        // "1,2,,4" has four fields, the empty one included.
        if (Count < N)
            Fields[Count] = Row.substr(0, Comma);
        ++Count;
        if (Comma == std::string_view::npos)
            return Count;
        Row.remove_prefix(Comma + 1);
    }
}

// One row into R; the reason when it does not parse.
std::string ParseRow(std::string_view Row, bool HasUtc, TReading& R) {
    std::array<std::string_view, 7> F;
    const size_t Want = HasUtc ? 7 : 6;
    const size_t Count = SplitFields(Row, F);
    // Must come before any use of F, since a short row leaves its last entries empty. F[6] is read
    // only when HasUtc asks for seven fields.
    if (Count != Want)
        return std::to_string(Count) + " fields where a row has " + std::to_string(Want);
    // The result is in thousandths, so "12.345" becomes 12345 ms.
    const auto Time = ParseDecimalThousandths(F[0], 0, LongestRunMs);
    if (!Time)
        return "'" + std::string(F[0]) + "' is not a time in seconds";
    const auto Status = StatusOf(F[5]);
    if (!Status)
        return "'" + std::string(F[5]) + "' is not a status (ok, timeout, error)";
    R.TimeMs = static_cast<uint64_t>(*Time);
    R.Status = *Status;
    R.Values = {};
    for (size_t C = 0; C < ADCChannels; ++C) {
        const std::string_view V = F[C + 1];
        // A failed read has no values, so a number beside "timeout" means the row is damaged and
        // it is refused rather than half believed.
        if (*Status != TReadStatus::Ok) {
            if (!V.empty())
                return "a failed read with a value";
            continue;
        }
        const auto Value = ParseDecimal(V, INT16_MIN, INT16_MAX);
        if (!Value)
            return "adc" + std::to_string(C + 1) + ": " + DecimalRefusal(V, INT16_MIN, INT16_MAX);
        R.Values[C] = static_cast<int16_t>(*Value);
    }
    R.UtcMs = 0;
    if (HasUtc) {
        const auto Utc = ParseUtcText(F[6]);
        if (!Utc)
            return "'" + std::string(F[6]) + "' is not a UTC time";
        R.UtcMs = *Utc;
    }
    return {};
}
} // namespace

TRecording ReadRecording(std::istream& In) {
    TRecording Rec;
    std::string Line;
    uint64_t Number = 0;
    bool Header = false;
    while (std::getline(In, Line)) {
        // Blank lines count as well, so the number in a bad row's message matches what an editor
        // shows.
        ++Number;
        // A recording copied from Windows ends its lines with CR LF.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        if (!Header) {
            // The whole line must match, so a changed or reordered column is refused instead of
            // being read by the wrong position.
            if (Line == CsvHeader)
                Rec.HasUtc = true;
            else if (Line != CsvHeaderWithoutUtc) {
                Rec.Error = "line 1 is not the header of a recording (" + std::string(CsvHeader) + ")";
                return Rec;
            }
            Header = true;
            continue;
        }
        if (Line.empty())
            continue; // the end of a file that an editor touched
        // A fresh reading for each row, because ParseRow may have filled part of it before it
        // finds a fault.
        TReading R;
        std::string Why = ParseRow(Line, Rec.HasUtc, R);
        if (Why.empty())
            Rec.Readings.push_back(R);
        else
            Rec.BadRows.push_back({Number, std::move(Why)});
    }
    // Reached without a header only when there was no line at all; a blank first line is reported
    // above as a wrong header.
    if (!Header)
        Rec.Error = "the file is empty";
    return Rec;
}

TRecording ReadRecordingFile(const std::string& Path) {
    // Binary mode leaves line ends as they are in the file; ReadRecording removes the CR itself.
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
        TRecording Rec;
        Rec.Error = std::strerror(errno);
        return Rec;
    }
    return ReadRecording(In);
}

std::string DescribeBadRow(const TBadRow& Row) {
    return "line " + std::to_string(Row.Line) + ": " + Row.Why;
}

} // namespace vexo
