// The port scan on Linux: sysfs tells which tty devices have hardware behind them.
#include "platform/SerialPorts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace vexo {
namespace {

// "ttyUSB2" before "ttyUSB10": digit runs compare by value.
bool NaturalLess(const std::string& A, const std::string& B) {
    size_t I = 0, J = 0;
    while (I < A.size() && J < B.size()) {
        if (std::isdigit(static_cast<unsigned char>(A[I])) &&
            std::isdigit(static_cast<unsigned char>(B[J]))) {
            size_t I2 = I, J2 = J;
            while (I2 < A.size() && std::isdigit(static_cast<unsigned char>(A[I2])))
                ++I2;
            while (J2 < B.size() && std::isdigit(static_cast<unsigned char>(B[J2])))
                ++J2;
            std::string_view Na(A.data() + I, I2 - I), Nb(B.data() + J, J2 - J);
            while (Na.size() > 1 && Na[0] == '0')
                Na.remove_prefix(1);
            while (Nb.size() > 1 && Nb[0] == '0')
                Nb.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and no run can overflow: for 2 and 10 the lengths 1 and 2 decide.
            if (Na.size() != Nb.size())
                return Na.size() < Nb.size();
            if (Na != Nb)
                return Na < Nb;
            I = I2;
            J = J2;
        } else {
            if (A[I] != B[J])
                return A[I] < B[J];
            ++I;
            ++J;
        }
    }
    // At least one name has run out: the one with less left sorts first, and tty01 and tty1 count
    // as equal.
    return A.size() - I < B.size() - J;
}

// The kernel registers 8250 ports without hardware too; their "type" reads 0.
bool HasHardware(const std::filesystem::path& Entry) {
    std::error_code Ec;
    if (!std::filesystem::exists(Entry / "device", Ec))
        return false;
    std::ifstream Type(Entry / "type");
    int T = -1;
    // Only a type that reads as 0 rules the device out here; one without a readable number counts
    // as hardware.
    if (Type >> T)
        return T != 0;
    return true;
}

} // namespace

std::vector<std::string> ListSerialPorts(const std::string& SysfsRoot) {
    namespace fs = std::filesystem;
    std::vector<std::string> Result;
    // COM numbers are one above the ttyS numbers: COM1 is ttyS0 and COM99 is ttyS98, while N = 0
    // gives no port.
    for (int N = 0; N <= 99; ++N)
        if (N >= 1 && HasHardware(fs::path(SysfsRoot) / ("ttyS" + std::to_string(N - 1))))
            Result.push_back("COM" + std::to_string(N));
    std::vector<std::string> Others;
    std::error_code Ec;
    // With Ec, a SysfsRoot that cannot be opened gives an empty loop instead of an exception.
    for (const auto& E : fs::directory_iterator(SysfsRoot, Ec)) {
        const std::string Name = E.path().filename().string();
        // The size test keeps a bare ttyS from being skipped, since all_of is true for an empty
        // range; ttySAC0 fails on its A and goes on to the hardware check.
        if (Name.rfind("ttyS", 0) == 0 && Name.size() > 4 &&
            std::all_of(Name.begin() + 4, Name.end(), [](unsigned char C) { return std::isdigit(C); }))
            continue; // listed above by their COM names
        if (HasHardware(E.path()))
            Others.push_back(Name);
    }
    std::sort(Others.begin(), Others.end(), NaturalLess);
    for (const auto& Name : Others)
        Result.push_back("/dev/" + Name);
    return Result;
}

} // namespace vexo
