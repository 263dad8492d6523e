#include "platform/TemporaryName.h"

namespace vexo::detail {

bool IsTemporaryName(std::string_view Name, std::string_view Base) {
    if (Name.size() != Base.size() + 7 || !Name.starts_with(Base) || Name[Base.size()] != '.')
        return false;
    bool Lower = false, Upper = false, Digit = false;
    for (const char C : Name.substr(Base.size() + 1)) {
        if (C >= 'a' && C <= 'z')
            Lower = true;
        else if (C >= 'A' && C <= 'Z')
            Upper = true;
        else if (C >= '0' && C <= '9')
            Digit = true;
        else
            return false;
    }
    return Lower + Upper + Digit >= 2;
}

} // namespace vexo::detail
