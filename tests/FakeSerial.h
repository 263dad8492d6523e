#pragma once
// A serial device driven by a script against the fake tick counter, in place of the system's
// for as long as it lives: what arrives when, the line errors, a device that goes, and a record
// of what the port did. The same on both systems, so that the port's waits are tested alike.
#include "platform/SerialApi.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexo::test {

class FakeSerial final : public TSerialApi {
public:
    using Bytes = std::vector<uint8_t>;

    explicit FakeSerial(FakeTickClock& C) : Clock(C) { SetSerialApi(this); }
    ~FakeSerial() override { SetSerialApi(nullptr); }

    int CreateFile(const std::string& Path) override {
        Opened.push_back(Path);
        if (std::find(Missing.begin(), Missing.end(), Path) != Missing.end()) {
            Fail("open", ENOENT);
            return InvalidHandle;
        }
        return Handle;
    }
    bool GetCommState(int, TDCB& Dcb) override {
        Dcb = Reported;
        return RefuseGet ? Fail("tcgetattr", EIO) : true;
    }
    bool SetCommState(int, const TDCB& Dcb) override {
        Applied = Dcb;
        return RefuseSet ? Fail("cfsetspeed", EINVAL, TLinkCause::RateWithoutConstant) : true;
    }
    bool ClearCommError(int, uint32_t& Errors, TComStat& Stat) override {
        ++Queries;
        if (Gone)
            return Fail("ioctl FIONREAD", EIO);
        for (auto It = Arrivals.begin(); It != Arrivals.end();) {
            if (static_cast<int32_t>(Clock.Ticks - It->first) < 0) { // not yet, across the wrap too
                ++It;
                continue;
            }
            In.insert(In.end(), It->second.begin(), It->second.end());
            It = Arrivals.erase(It);
        }
        Errors = 0;
        if (auto E = ErrorsAt.find(Clock.Ticks); E != ErrorsAt.end())
            Errors = E->second;
        if (Flood)
            In.resize(4096, 0x55);
        Stat.cbInQue = static_cast<uint32_t>(In.size());
        Stat.cbOutQue = OutQue;
        if (OutQue > 0)
            --OutQue;
        return true;
    }
    long ReadFile(int, void* Buffer, size_t Count) override {
        const size_t N = std::min(Count, In.size());
        std::copy_n(In.begin(), N, static_cast<uint8_t*>(Buffer));
        In.erase(In.begin(), In.begin() + static_cast<long>(N));
        return static_cast<long>(N);
    }
    long WriteFile(int, const void* Buffer, size_t Count) override {
        const auto* P = static_cast<const uint8_t*>(Buffer);
        Written.emplace_back(P, P + Count);
        OutQue = DrainQueries;
        if (ShortBy < 0)
            return static_cast<long>(Count);
        Fail("write", EAGAIN, TLinkCause::ShortWrite);
        return static_cast<long>(Count) - ShortBy;
    }
    void CloseHandle(int) override { ++Closes; }
    // Sleeps as the system's wait would: the full time asked, or until the next byte or line
    // error is due.
    void WaitForInput(int, uint32_t MaxMs) override {
        LongestWait = std::max(LongestWait, MaxMs);
        uint32_t Jump = MaxMs;
        auto Nearer = [&](uint32_t At) {
            const auto Ahead = static_cast<int32_t>(At - Clock.Ticks);
            if (Ahead > 0)
                Jump = std::min(Jump, static_cast<uint32_t>(Ahead));
        };
        for (const auto& A : Arrivals)
            Nearer(A.first);
        for (const auto& E : ErrorsAt)
            Nearer(E.first);
        Clock.Ticks += Jump;
        Waited += Jump;
    }

    // Bytes that arrive Ticks from now.
    void ArriveIn(uint32_t Ticks, const Bytes& B) { Arrivals.emplace_back(Clock.Ticks + Ticks, B); }

    static constexpr int Handle = 7; // what an open that works gives

    FakeTickClock& Clock;
    std::vector<std::string> Missing;                 // paths with no device behind them
    std::vector<std::pair<uint32_t, Bytes>> Arrivals; // in the order they arrive
    std::map<uint32_t, uint32_t> ErrorsAt;
    std::deque<uint8_t> In;
    std::vector<Bytes> Written;
    TDCB Reported{38400, 0, 8, 0, 0};
    TDCB Applied{};
    std::vector<std::string> Opened; // every path asked for, in order
    uint32_t OutQue = 0;
    uint32_t DrainQueries = 0;
    long ShortBy = -1;
    bool RefuseGet = false, RefuseSet = false, Gone = false, Flood = false;
    int Queries = 0, Closes = 0;
    uint32_t LongestWait = 0;
    uint64_t Waited = 0; // ticks spent in WaitForInput, in 64 bits
};

} // namespace vexo::test
