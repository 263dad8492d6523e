// One store cycle as a program of its own, for tests that must run it under another process's
// control (strace's kill points) or as another user:
//   store_cycle [--drop] [--count N] FILE [KEY=VALUE...]
// --drop gives up root first; --count N runs N cycles, each adding 1 to every KEY's stored
// number instead of writing VALUE. Exit 0, or 1 with the error on standard error.
#include "settings/InfFiles.h"
#include "settings/Util.h"
#include "tests/TestSupport.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int Argc, char** Argv) {
    using namespace vexo;
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    bool Drop = false;
    long Count = 0;
    size_t K = 0;
    for (; K < Args.size() && Args[K].starts_with("--"); ++K) {
        if (Args[K] == "--drop")
            Drop = true;
        else if (Args[K] == "--count" && K + 1 < Args.size())
            Count = std::stol(Args[++K]);
    }
    if (K == Args.size() || (Drop && !test::DropPrivileges()))
        return 2;
    const std::string File = Args[K++];
    try {
        for (long Cycle = 0; Cycle < (Count > 0 ? Count : 1); ++Cycle) {
            OpenInf(File);
            for (size_t A = K; A < Args.size(); ++A) {
                const size_t Eq = Args[A].find('=');
                const std::string Key = Args[A].substr(0, Eq);
                if (Count > 0)
                    WriteInfInteger(DefaultSection, Key, ReadInfInteger(DefaultSection, Key, 0) + 1);
                else
                    WriteInfString(DefaultSection, Key, Args[A].substr(Eq + 1));
            }
            CloseInf();
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    return 0;
}
