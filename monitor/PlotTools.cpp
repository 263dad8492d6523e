#include "monitor/PlotTools.h"

#include "monitor/TraceStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace vexo {
namespace {
// Counts held apart at least, so a zoom never divides by nothing.
constexpr double NarrowestAxis = 2;
constexpr double WidestAxis = 4 * 65536.0;

int64_t FloorDiv(int64_t A, int64_t B) {
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)));
}

// The local time of day at UtcMs, as the system's time zone has it; false where the system
// cannot tell (a time past its calendar).
bool LocalTime(int64_t UtcMs, std::tm& Local) {
    const auto T = static_cast<time_t>(FloorDiv(UtcMs, 1000));
#ifdef _WIN32
    return localtime_s(&Local, &T) == 0;
#else
    return localtime_r(&T, &Local) != nullptr;
#endif
}

int64_t LocalOffsetMs(int64_t UtcMs) {
    std::tm Local{};
    if (!LocalTime(UtcMs, Local))
        return 0;
#ifdef _WIN32
    const auto T = static_cast<time_t>(FloorDiv(UtcMs, 1000));
    return (static_cast<int64_t>(_mkgmtime(&Local)) - static_cast<int64_t>(T)) * 1000;
#else
    return int64_t{Local.tm_gmtoff} * 1000;
#endif
}

// Fixed-point with Decimals places, whatever the locale's decimal mark.
std::string Fixed(double V, int Decimals) {
    char Buf[64];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V + 0.0, std::chars_format::fixed, Decimals);
    return std::string(Buf, R.ptr);
}

std::string TwoDigits(int V) {
    return {static_cast<char>('0' + V / 10 % 10), static_cast<char>('0' + V % 10)};
}

std::string Join(const std::vector<std::string>& Parts, char Between) {
    std::string S;
    for (const std::string& P : Parts) {
        if (!S.empty())
            S += Between;
        S += P;
    }
    return S;
}

std::string ValuesText(const TADCValues& V, const std::array<bool, ADCChannels>& Visible) {
    std::vector<std::string> Parts;
    for (size_t C = 0; C < ADCChannels; ++C)
        if (Visible[C])
            Parts.push_back(ChannelName(C) + "=" + std::to_string(V[C]));
    return Join(Parts, ' ');
}
} // namespace

std::optional<TPlotSample> NearestSample(const TTraceStore& Store, int64_t TimeMs) {
    // The good read last before TimeMs and the first from it on, from the summaries: a failed
    // read has no values to show, and an outage of hours is no longer a walk.
    const size_t I = Store.LowerBound(TimeMs);
    const TTraceStore::TSummary Before = Store.Summarise(0, I), After = Store.Summarise(I, Store.Size());
    if (Before.Count == 0 && After.Count == 0)
        return std::nullopt;
    if (After.Count == 0 || (Before.Count > 0 && TimeMs - Before.LastGoodMs <= After.FirstGoodMs - TimeMs))
        return TPlotSample{Before.LastGoodMs, Before.Last};
    return TPlotSample{After.FirstGoodMs, After.First};
}

int64_t TTimeText::AxisTime(int64_t RunMs) const {
    if (!ShowsClock())
        return RunMs;
    const int64_t Utc = *OriginUtcMs + RunMs;
    return Utc + LocalOffsetMs(Utc);
}

int64_t TTimeText::RunTime(int64_t AxisMs) const {
    if (!ShowsClock())
        return AxisMs;
    // The offset of the axis time taken as UTC is the right one except within hours of a change
    // of summer time, where the labels may sit an hour off their ticks.
    return AxisMs - LocalOffsetMs(AxisMs - LocalOffsetMs(AxisMs)) - *OriginUtcMs;
}

std::string TTimeText::Label(int64_t RunMs, int Decimals) const {
    if (!ShowsClock())
        return Fixed(static_cast<double>(RunMs) / 1000.0, Decimals);
    const int64_t Utc = *OriginUtcMs + RunMs;
    std::tm T{};
    if (!LocalTime(Utc, T))
        return Fixed(static_cast<double>(RunMs) / 1000.0, Decimals);
    std::string S = TwoDigits(T.tm_hour) + ":" + TwoDigits(T.tm_min) + ":" + TwoDigits(T.tm_sec);
    if (Decimals > 0) {
        const auto Ms = static_cast<int>(Utc - FloorDiv(Utc, 1000) * 1000);
        const std::string Three = {static_cast<char>('0' + Ms / 100), static_cast<char>('0' + Ms / 10 % 10),
                                   static_cast<char>('0' + Ms % 10)};
        S += "." + Three.substr(0, static_cast<size_t>(std::min(Decimals, 3)));
    }
    return S;
}

std::string TTimeText::Title() const {
    return ShowsClock() ? "Time of day" : "Time (s)";
}

std::string DeltaText(int Delta) {
    return Delta > 0 ? "+" + std::to_string(Delta) : std::to_string(Delta);
}

std::string ReadoutText(const TPlotCursor& Cursor, const std::optional<TPlotSample>& AtHover,
                        const std::array<bool, ADCChannels>& Visible, const TTimeText& Time) {
    const std::string Unit = Time.ShowsClock() ? "" : " s";
    std::vector<std::string> Lines;
    auto Line = [&](const std::string& Head, const TPlotSample& S) {
        Lines.push_back(Head + " " + Time.Label(S.TimeMs, 3) + Unit + " " + ValuesText(S.Values, Visible));
    };
    if (Cursor.Hover && AtHover)
        Line("cursor", *AtHover);
    if (Cursor.A)
        Line("A", *Cursor.A);
    if (Cursor.B)
        Line("B", *Cursor.B);
    if (Cursor.A && Cursor.B) {
        std::vector<std::string> Parts;
        const int64_t Dt = Cursor.B->TimeMs - Cursor.A->TimeMs;
        Parts.push_back("delta");
        Parts.push_back(Fixed(static_cast<double>(Dt) / 1000.0, 3) + " s");
        for (size_t C = 0; C < ADCChannels; ++C)
            if (Visible[C])
                Parts.push_back(ChannelName(C) + "=" + DeltaText(Cursor.B->Values[C] - Cursor.A->Values[C]));
        Lines.push_back(Join(Parts, ' '));
    }
    return Join(Lines, '\n');
}

bool TLimitWatch::Any() const {
    return std::any_of(FLimits.begin(), FLimits.end(), [](const auto& L) { return L.has_value(); });
}

void TLimitWatch::Add(int64_t TimeMs, const TADCValues& Values) {
    for (size_t C = 0; C < ADCChannels; ++C) {
        const bool Out = FLimits[C] && !FLimits[C]->Contains(Values[C]);
        if (Out) {
            ++FOutside[C];
            AddSpan(C, TimeMs, TimeMs);
        }
        FWasOutside[C] = Out;
    }
}

void TLimitWatch::Break() {
    FWasOutside = {};
}

void TLimitWatch::AddSpan(size_t Channel, int64_t From, int64_t To) {
    std::vector<TSpan>& S = FSpans[Channel];
    if (FWasOutside[Channel] || S.size() >= MostSpans)
        S.back().To = To;
    else
        S.push_back({From, To});
}

void TLimitWatch::AddBlock(const TTraceStore::TSummary& S) {
    for (size_t C = 0; C < ADCChannels; ++C) {
        const auto& L = FLimits[C];
        const bool AllOut = L && (S.Max[C] < L->Low || S.Min[C] > L->High);
        const bool SomeOut = L && (S.Min[C] < L->Low || S.Max[C] > L->High);
        if (SomeOut) {
            // A block that crosses a limit held at least one read outside it; how many is gone.
            FOutside[C] += AllOut ? S.Count : 1;
            FAtLeast[C] = FAtLeast[C] || !AllOut;
            AddSpan(C, S.FirstGoodMs, S.LastGoodMs);
        }
        FWasOutside[C] = SomeOut && !S.FailedAfter && L && !L->Contains(S.Last[C]);
    }
}

void TLimitWatch::Recount(const TTraceStore& Store) {
    Clear();
    if (!Any())
        return;
    // Where the raw reads are let go, each kept block counts from its minimum and maximum.
    constexpr size_t BlockReads = size_t{1} << (TTraceStore::FanoutBits * TTraceStore::KeptLevel);
    const size_t Raw = std::min(Store.FirstRaw(), Store.Size());
    for (size_t B = 0; B < Raw; B += BlockReads) {
        const TTraceStore::TSummary S = Store.Summarise(B, B + BlockReads);
        if (S.FailedBefore)
            Break();
        if (S.Count > 0)
            AddBlock(S);
        else
            Break();
    }
    // A failed read is no reading outside, and the reads on its two sides are two spans.
    for (size_t I = Raw; I < Store.Size(); ++I) {
        if (Store.Kind(I) == TTraceStore::TKind::Good)
            Add(Store.Time(I), Store.Values(I));
        else
            Break();
    }
}

void TLimitWatch::Clear() {
    FOutside = {};
    FAtLeast = {};
    FWasOutside = {};
    for (auto& S : FSpans)
        S.clear();
}

std::pair<double, double> TValueAxis::Zoomed(std::pair<double, double> Axis, double Factor, double At) {
    const double Width = std::clamp((Axis.second - Axis.first) / Factor, NarrowestAxis, WidestAxis);
    const double Share = Axis.second > Axis.first ? (At - Axis.first) / (Axis.second - Axis.first) : 0.5;
    const double Bottom = At - Share * Width;
    return {Bottom, Bottom + Width};
}

std::pair<double, double> TValueAxis::Moved(std::pair<double, double> Axis, double Counts) {
    return {Axis.first + Counts, Axis.second + Counts};
}

std::unique_ptr<TImageCanvas> TitledPicture(const TImageCanvas& Plot,
                                            const std::vector<std::string>& TitleLines,
                                            const TImageMaker& MakeImage) {
    const int Line = Plot.LineHeight();
    const int Title = Line * static_cast<int>(TitleLines.size()) + Line / 2;
    auto Image = MakeImage(Plot.Width(), Plot.Height() + Title);
    for (size_t I = 0; I < TitleLines.size(); ++I)
        Image->Text({Line / 2, Line / 4 + static_cast<int>(I) * Line, Plot.Width() - Line, Line},
                    TitleLines[I], TColour{40, 40, 40}, taLeft | taVCentre);
    Image->DrawImage({0, Title}, Plot);
    return Image;
}

} // namespace vexo
