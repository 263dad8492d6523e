// The port over UDP where only Linux can show it: a socket that cannot be made because every
// descriptor is taken.
#include "port/KCOMPort.h"

#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace vexo;

namespace {

TEST(PortUdpOnLinux, SocketThatCannotBeCreatedFailsTheOpen) {
    test::ScopedConfigHome Home;
    test::UdpPeer Peer;
    Home.SetIni(test::LoopbackIni(Peer.Port()));
    const int Code = test::RunInChild([&] {
        TCOMPort P(nullptr);
        P.Name = "COMPort1";
        // Once open and closed, with descriptors to spare: the settings file needs one, and so
        // do the sanitizers' checks on the first calls into the transport.
        if (!P.Open())
            return 3;
        P.Close();
        rlimit Limit{};
        getrlimit(RLIMIT_NOFILE, &Limit);
        Limit.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &Limit);
        std::vector<int> Filler;
        for (int Fd; (Fd = open("/dev/null", O_RDONLY)) >= 0;)
            Filler.push_back(Fd); // now every descriptor is taken, so socket() must fail
        const bool Opened = P.Open();
        for (int Fd : Filler)
            close(Fd); // the sanitizers need descriptors of their own later on
        if (Opened || P.Active())
            return 1;
        if (P.Socket != -1)
            return 2;
        return test::CauseLine(P.LastFailure()) ==
                       "System socket EMFILE 127.0.0.1:" + std::to_string(Peer.Port())
                   ? 0
                   : 4;
    });
    EXPECT_EQ(Code, 0) << "1: it opened; 2: a socket is kept; 4: another cause";
}
} // namespace
