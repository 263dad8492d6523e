// Stands in for the window in the installer's test: started through the Start-menu entry, it
// shows that it was by writing its arguments to the file that VEXO_STANDIN_MARK names.
#include <cstdlib>
#include <fstream>

int main(int Argc, char** Argv) {
    const char* Mark = std::getenv("VEXO_STANDIN_MARK");
    if (Mark == nullptr)
        return 2;
    std::ofstream Out(Mark);
    Out << "started";
    for (int I = 1; I < Argc; ++I)
        Out << ' ' << Argv[I];
    Out << '\n';
    return Out ? 0 : 1;
}
