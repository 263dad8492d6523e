/*
 * Builds the name prefix of a replace's temporary files and recognises such names, so the
 * stale-file cleanup passes over others.
 */
#include "platform/TemporaryName.h"

namespace vexo::detail {

std::string TemporaryPrefix(std::string_view Base) {
    return "." + std::string(Base) + ".~save-";
}

bool IsTemporaryName(std::string_view Name, std::string_view Base) {
    const std::string Prefix = TemporaryPrefix(Base);
    if (Name.size() != Prefix.size() + TemporarySuffixLength || !Name.starts_with(Prefix))
        return false;
    // Plain ASCII ranges, unlike isalnum, ignore the locale and match the alphabet the suffixes
    // are drawn from.
    for (const char C : Name.substr(Prefix.size()))
        if (!(C >= 'a' && C <= 'z') && !(C >= 'A' && C <= 'Z') && !(C >= '0' && C <= '9'))
            return false;
    return true;
}

} // namespace vexo::detail
