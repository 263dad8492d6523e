/*
 * Turns the steps of a sequence and their reports into two texts, TAP lines and a JUnit XML
 * document, returned as strings; nothing here writes them out or keeps state between calls. TAP is
 * built in pieces: the caller takes the header with the number of steps, then one piece per step
 * with K counting up from 1, so lines can go out while the sequence still runs. The JUnit document
 * needs the finished run, because its opening tag carries the totals, and it pairs steps with
 * reports by index. Step texts, reasons and notes pass through the escaping helpers, since a stray
 * line break or markup character would change how a reader splits the output.
 */
#include "client/TestReports.h"

#include "client/Readings.h"

#include <algorithm>

namespace vexo {
namespace {

// TAP reads "#" in a description as the start of a directive, and "\" escapes it.
std::string TapDescription(std::string_view Text) {
    std::string Out;
    for (const char C : Text) {
        if (C == '#' || C == '\\')
            Out += '\\';
        // A line break would end the test line early and leave the rest to be read as a line of
        // its own, so it becomes a blank.
        Out += C == '\n' || C == '\r' ? ' ' : C;
    }
    return Out;
}

// Text as "# " lines, one per line of it.
std::string TapComments(std::string_view Text) {
    std::string Out;
    size_t At = 0;
    for (;;) {
        const size_t End = Text.find('\n', At);
        // With no line feed left, End is npos and End - At is still at least the length of the
        // rest, so substr takes just the rest. Empty text gives one bare "# " line, and so does
        // the end of a text that closes with a line feed.
        Out += "# " + std::string(Text.substr(At, End - At)) + "\n";
        if (End == std::string_view::npos)
            return Out;
        At = End + 1;
    }
}

// The length of the UTF-8 sequence at Text[I] that XML 1.0 may carry, or 0.
size_t XmlCharLength(std::string_view Text, size_t I) {
    const auto B = static_cast<unsigned char>(Text[I]);
    if (B < 0x80)
        return B >= 0x20 || B == '\t' || B == '\n' || B == '\r' ? 1 : 0;
    // Bytes that cannot lead a sequence give 0: continuation bytes 0x80 to 0xBF, 0xC0 and 0xC1,
    // which could only start overlong forms, and 0xF5 upwards.
    const size_t N = B >= 0xF0 && B <= 0xF4 ? 4 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xC2 && B <= 0xDF ? 2 : 0;
    if (N == 0 || I + N > Text.size())
        return 0;
    // The mask keeps the lead byte's payload, and each further byte adds six bits. E2 82 AC starts
    // as 0x2, becomes 0x82, then 0x20AC.
    uint32_t Code = B & (N == 2 ? 0x1F : N == 3 ? 0x0F : 0x07);
    for (size_t K = 1; K < N; ++K) {
        const auto C = static_cast<unsigned char>(Text[I + K]);
        if ((C & 0xC0) != 0x80)
            return 0;
        Code = Code << 6 | (C & 0x3F);
    }
    // Two bytes need no test, as a lead of 0xC2 or more already gives at least 0x80. E0 80 80
    // would be code 0 in three bytes and is refused.
    const bool Shortest = (N == 3 && Code >= 0x800) || (N == 4 && Code >= 0x10000) || N == 2;
    const bool Allowed =
        Code <= 0x10FFFF && !(Code >= 0xD800 && Code <= 0xDFFF) && Code != 0xFFFE && Code != 0xFFFF;
    return Shortest && Allowed ? N : 0;
}

} // namespace

std::string TapHeader(size_t Steps) {
    return "TAP version 13\n1.." + std::to_string(Steps) + "\n";
}

std::string TapStep(size_t K, const TStep& Step, const TStepReport& Report) {
    const std::string Name = std::to_string(K) + " - " + TapDescription(Step.Text);
    switch (Report.Status) {
    // A skipped step counts as "ok" in TAP. The # of the directive is added outside
    // TapDescription, which would escape it.
    case TStepStatus::Skipped:
        return "ok " + Name + " # SKIP " + TapDescription(Report.Reason) + "\n";
    case TStepStatus::Failed: {
        std::string Out = "not ok " + Name + "\n" + TapComments(Report.Reason);
        for (const std::string& Note : Report.Notes)
            Out += TapComments(Note);
        return Out;
    }
    case TStepStatus::Ok:
        break;
    }
    std::string Out = "ok " + Name + "\n";
    for (const std::string& Note : Report.Notes)
        Out += TapComments(Note);
    return Out;
}

std::string XmlEscaped(std::string_view Text, bool InAttribute) {
    std::string Out;
    for (size_t I = 0; I < Text.size();) {
        const size_t N = XmlCharLength(Text, I);
        if (N == 0) {
            // Only one byte is replaced before reading resumes, so a good character right after a
            // broken sequence is kept.
            Out += "\xEF\xBF\xBD";
            ++I;
            continue;
        }
        switch (Text[I]) {
        case '&':
            Out += "&amp;";
            break;
        case '<':
            Out += "&lt;";
            break;
        case '>':
            Out += "&gt;";
            break;
        case '"':
            Out += "&quot;";
            break;
        case '\'':
            Out += "&apos;";
            break;
        // In an attribute a parser turns these into blanks unless they are references; a CR
        // anywhere becomes a line feed.
        case '\t':
            Out += InAttribute ? "&#9;" : "\t";
            break;
        case '\n':
            Out += InAttribute ? "&#10;" : "\n";
            break;
        case '\r':
            Out += "&#13;";
            break;
        default:
            Out.append(Text.substr(I, N));
        }
        I += N;
    }
    return Out;
}

std::string JUnitReport(const std::string& Suite, const std::vector<TStep>& Steps,
                        const std::vector<TStepReport>& Reports, uint64_t TimeMs) {
    // The totals come from the reports but the number of tests from the steps, so they agree only
    // when there is one report per step.
    const auto Count = [&](TStepStatus S) {
        return std::count_if(Reports.begin(), Reports.end(),
                             [S](const TStepReport& R) { return R.Status == S; });
    };
    const std::string Name = XmlEscaped(Suite);
    std::string Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"" + Name +
                      "\" tests=\"" + std::to_string(Steps.size()) + "\" failures=\"" +
                      std::to_string(Count(TStepStatus::Failed)) + "\" errors=\"0\" skipped=\"" +
                      std::to_string(Count(TStepStatus::Skipped)) + "\" time=\"" + SecondsText(TimeMs) +
                      "\">\n";
    for (size_t I = 0; I < Steps.size() && I < Reports.size(); ++I) {
        const TStepReport& R = Reports[I];
        Xml += "  <testcase name=\"" +
               XmlEscaped("line " + std::to_string(Steps[I].Line) + ": " + Steps[I].Text) +
               "\" classname=\"" + Name + "\" time=\"" + SecondsText(R.TimeMs) + "\"";
        // The notes are joined unescaped and escaped once below as character data, which keeps
        // their line feeds as they are.
        std::string Notes;
        for (const std::string& Note : R.Notes)
            Notes += Note + "\n";
        if (R.Status == TStepStatus::Ok && Notes.empty()) {
            Xml += "/>\n";
            continue;
        }
        Xml += ">\n";
        if (R.Status == TStepStatus::Skipped)
            Xml += "    <skipped/>\n";
        else if (R.Status == TStepStatus::Failed)
            Xml += "    <failure message=\"" + XmlEscaped(R.Reason) + "\">" + XmlEscaped(Notes, false) +
                   "</failure>\n";
        else
            Xml += "    <system-out>" + XmlEscaped(Notes, false) + "</system-out>\n";
        Xml += "  </testcase>\n";
    }
    return Xml + "</testsuite>\n";
}

} // namespace vexo
