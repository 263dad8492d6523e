#include "monitor/PlotTools.h"

#include "monitor/TraceStore.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace vexo {
namespace {
// Counts held apart at least, so a zoom never divides by nothing.
constexpr double NarrowestAxis = 2;
constexpr double WidestAxis = 4 * 65536.0;

int64_t LocalOffsetMs(int64_t UtcMs) {
    return int64_t{QDateTime::fromMSecsSinceEpoch(UtcMs).offsetFromUtc()} * 1000;
}

QString ValuesText(const TADCValues& V, const std::array<bool, ADCChannels>& Visible) {
    QStringList Parts;
    for (size_t C = 0; C < ADCChannels; ++C)
        if (Visible[C])
            Parts << QString("ADC%1=%2").arg(C + 1).arg(V[C]);
    return Parts.join(' ');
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

QString TTimeText::Label(int64_t RunMs, int Decimals) const {
    if (!ShowsClock())
        return QString::number(static_cast<double>(RunMs) / 1000.0, 'f', Decimals);
    const QDateTime T = QDateTime::fromMSecsSinceEpoch(*OriginUtcMs + RunMs);
    QString S = T.toString("HH:mm:ss");
    if (Decimals > 0)
        S += "." + T.toString("zzz").left(Decimals);
    return S;
}

QString TTimeText::Title() const {
    return ShowsClock() ? QObject::tr("Time of day") : QObject::tr("Time (s)");
}

QString DeltaText(int Delta) {
    return Delta > 0 ? "+" + QString::number(Delta) : QString::number(Delta);
}

QString ReadoutText(const TPlotCursor& Cursor, const std::optional<TPlotSample>& AtHover,
                    const std::array<bool, ADCChannels>& Visible, const TTimeText& Time) {
    const QString Unit = Time.ShowsClock() ? "" : " s";
    QStringList Lines;
    if (Cursor.Hover && AtHover)
        Lines << "cursor " + Time.Label(AtHover->TimeMs, 3) + Unit + " " +
                     ValuesText(AtHover->Values, Visible);
    if (Cursor.A)
        Lines << "A " + Time.Label(Cursor.A->TimeMs, 3) + Unit + " " + ValuesText(Cursor.A->Values, Visible);
    if (Cursor.B)
        Lines << "B " + Time.Label(Cursor.B->TimeMs, 3) + Unit + " " + ValuesText(Cursor.B->Values, Visible);
    if (Cursor.A && Cursor.B) {
        QStringList Parts;
        const int64_t Dt = Cursor.B->TimeMs - Cursor.A->TimeMs;
        Parts << "delta" << QString::number(static_cast<double>(Dt) / 1000.0, 'f', 3) + " s";
        for (size_t C = 0; C < ADCChannels; ++C)
            if (Visible[C])
                Parts << QString("ADC%1=").arg(C + 1) + DeltaText(Cursor.B->Values[C] - Cursor.A->Values[C]);
        Lines << Parts.join(' ');
    }
    return Lines.join('\n');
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

QImage TitledPicture(const QImage& Plot, const QStringList& TitleLines, const QFont& Font) {
    const qreal Ratio = Plot.devicePixelRatio();
    const QFontMetrics Fm(Font);
    const int Line = Fm.height();
    const int Title = Line * static_cast<int>(TitleLines.size()) + Line / 2;
    const QSize Size(qRound(Plot.width() / Ratio), qRound(Plot.height() / Ratio) + Title);
    QImage Image(Size * Ratio, QImage::Format_RGB32);
    Image.setDevicePixelRatio(Ratio);
    Image.fill(Qt::white);
    QPainter P(&Image);
    P.setFont(Font);
    P.setPen(QColor(40, 40, 40));
    for (int I = 0; I < TitleLines.size(); ++I)
        P.drawText(QRect(Line / 2, Line / 4 + I * Line, Size.width() - Line, Line),
                   Qt::AlignLeft | Qt::AlignVCenter, TitleLines[static_cast<int>(I)]);
    P.drawImage(QPoint(0, Title), Plot);
    return Image;
}

} // namespace vexo
