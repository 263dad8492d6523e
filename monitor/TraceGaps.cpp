#include "monitor/TraceGaps.h"

#include <QPainter>
#include <algorithm>

namespace vexo {

namespace {

constexpr int TickHeight = 4; // pixels of the strip along the time axis
constexpr int BandShade = 5;  // the band is a fifth of the colour over white

bool HasFailed(const TTraceStore::TColumn& K) {
    return K.S.Failed > 0;
}

QColor ColumnColour(const TTraceStore::TColumn& K) {
    const auto ErrorBit = 1u << static_cast<unsigned>(TTraceStore::TKind::Error);
    return FailureColour(K.S.Kinds & ErrorBit ? TTraceStore::TKind::Error : TTraceStore::TKind::Timeout);
}

QColor Shade(const QColor& C) {
    auto Mix = [](int V) { return 255 - (255 - V) / BandShade; };
    return {Mix(C.red()), Mix(C.green()), Mix(C.blue())};
}

// Each run of neighbouring columns with failed reads of one colour as one rectangle.
template <typename F> void ForEachFailedRun(const std::vector<TTraceStore::TColumn>& Columns, F Draw) {
    for (size_t X = 0; X < Columns.size();) {
        if (!HasFailed(Columns[X])) {
            ++X;
            continue;
        }
        const QColor Colour = ColumnColour(Columns[X]);
        size_t End = X + 1;
        while (End < Columns.size() && HasFailed(Columns[End]) && ColumnColour(Columns[End]) == Colour)
            ++End;
        Draw(static_cast<int>(X), static_cast<int>(End - X), Colour);
        X = End;
    }
}

} // namespace

QColor FailureColour(TTraceStore::TKind Kind) {
    return Kind == TTraceStore::TKind::Timeout ? QColor(215, 40, 40) : QColor(110, 60, 20);
}

void TraceLines(const TTraceStore& Store, const std::vector<TTraceStore::TColumn>& Columns, size_t Channel,
                const TTraceMapping& M, std::vector<QLine>& Lines) {
    Lines.clear();
    const auto First = std::find_if(Columns.begin(), Columns.end(),
                                    [](const TTraceStore::TColumn& K) { return K.End > K.Begin; });
    if (First == Columns.end())
        return;
    QPoint Prev;
    bool HavePrev = false;
    bool Broken = false; // a failed read since Prev
    if (First->Begin > 0) {
        // The good read just before the view, so that the trace enters from the left edge;
        // none when a read failed after it.
        const TTraceStore::TSummary Before = Store.Summarise(0, First->Begin);
        if (Before.Count > 0 && !Before.FailedAfter) {
            Prev = QPoint(M.X(Before.LastGoodMs), M.Y(Before.Last[Channel]));
            HavePrev = true;
        }
    }
    size_t LastEnd = 0;
    for (size_t Col = 0; Col < Columns.size(); ++Col) {
        const TTraceStore::TColumn& K = Columns[Col];
        if (K.End == K.Begin)
            continue;
        LastEnd = K.End;
        if (K.S.Count == 0) {
            Broken = true;
            continue;
        }
        const int Cx = M.Area.left() + static_cast<int>(Col);
        if (HavePrev && !Broken && !K.S.FailedBefore)
            Lines.emplace_back(Prev, QPoint(Cx, M.Y(K.S.First[Channel])));
        Lines.emplace_back(Cx, M.Y(K.S.Max[Channel]), Cx, M.Y(K.S.Min[Channel]));
        Prev = QPoint(Cx, M.Y(K.S.Last[Channel]));
        HavePrev = true;
        Broken = K.S.FailedAfter;
    }
    if (HavePrev && !Broken && LastEnd < Store.Size()) {
        const TTraceStore::TSummary After = Store.Summarise(LastEnd, Store.Size());
        if (After.Count > 0 && !After.FailedBefore)
            Lines.emplace_back(Prev, QPoint(M.X(After.FirstGoodMs), M.Y(After.First[Channel])));
    }
}

void DrawFailureBands(QPainter& P, const std::vector<TTraceStore::TColumn>& Columns, const QRect& Area) {
    ForEachFailedRun(Columns, [&](int X, int Width, const QColor& Colour) {
        P.fillRect(QRect(Area.left() + X, Area.top(), Width, Area.height()), Shade(Colour));
    });
}

void DrawFailureTicks(QPainter& P, const std::vector<TTraceStore::TColumn>& Columns, const QRect& Area) {
    ForEachFailedRun(Columns, [&](int X, int Width, const QColor& Colour) {
        P.fillRect(QRect(Area.left() + X, Area.bottom() - TickHeight + 1, Width, TickHeight), Colour);
    });
}

} // namespace vexo
