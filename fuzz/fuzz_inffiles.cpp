// Any byte sequence loads, and saving is a fixed point after one round:
// save(load(x)) == save(load(save(load(x)))).
#include "settings/InfFiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace vexo;
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);

    LoadInfImage(Input);
    // Exercise the lookups and the write paths on whatever was loaded.
    (void)ReadInfString("Default", "COMPort1_Port", "COM1");
    (void)ReadInfInteger("Default", "MainFormTop", 100);
    (void)ReadInfBool("Default", "COMPort1_UDPMode", false);
    const std::string First = InfImage();
    CloseInf();

    LoadInfImage(First);
    const std::string Second = InfImage();
    CloseInf();
    if (First != Second)
        std::abort();

    // Conversion must never misbehave on arbitrary text either.
    (void)InfStrToInt(Input.substr(0, 64));
    return 0;
}
