// check_layering ROOT TABLE: fails, naming each include, when a folder of ROOT includes one that
// its line of TABLE does not allow.
#include "tests/rules/Layering.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int Argc, char** Argv) {
    if (Argc != 3) {
        std::fprintf(stderr, "usage: check_layering ROOT TABLE\n");
        return 2;
    }
    std::ifstream In(Argv[2]);
    if (!In) {
        std::fprintf(stderr, "check_layering: cannot read %s\n", Argv[2]);
        return 2;
    }
    std::ostringstream Table;
    Table << In.rdbuf();
    const auto R = vexo::rules::CheckLayering(Argv[1], Table.str());
    for (const auto& T : R.Tolerated)
        std::printf("fault still to mend: %s\n", T.c_str());
    for (const auto& V : R.Violations)
        std::printf("%s\n", V.c_str());
    std::printf("%zu sources read against %s: %zu forbidden include(s)\n", R.Files, Argv[2],
                R.Violations.size());
    return R.Violations.empty() && R.Files > 0 ? 0 : 1;
}
