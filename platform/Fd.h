#pragma once
// An owning file descriptor: closed when it goes out of scope, so that every failure path of
// an open undoes itself; handed over with Release() once the whole open has worked.
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace vexo {

class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : F(Fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& Other) noexcept : F(Other.Release()) {}
    TFd& operator=(TFd&& Other) noexcept {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return F; }
    bool Valid() const { return F >= 0; }
    explicit operator bool() const { return Valid(); }
    // Gives the descriptor away; this object then owns none.
    int Release() { return std::exchange(F, -1); }
    void Reset(int Fd = -1) {
        if (F >= 0)
            close(F);
        F = Fd;
    }
    // Closes now and gives close()'s result: 0, or the errno of a write the system had deferred.
    int Close() {
        const int Fd = Release();
        return Fd >= 0 && close(Fd) != 0 ? errno : 0;
    }

private:
    int F = -1;
};

} // namespace vexo
