// Stands in for the windows in the installer's test: started through a Start-menu entry, it
// shows that it was, and as which program, by writing its own file name and its arguments to
// the file that VEXO_STANDIN_MARK names.
#include <cstdlib>
#include <fstream>
#include <string>

int main(int Argc, char** Argv) {
    const char* Mark = std::getenv("VEXO_STANDIN_MARK");
    if (Mark == nullptr || Argc < 1)
        return 2;
    const std::string Self = Argv[0];
    std::ofstream Out(Mark);
    Out << "started " << Self.substr(Self.find_last_of("\\/") + 1);
    for (int I = 1; I < Argc; ++I)
        Out << ' ' << Argv[I];
    Out << '\n';
    return Out ? 0 : 1;
}
