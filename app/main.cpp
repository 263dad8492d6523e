// Vexo Test: set the title, create the main window, handle messages until it closes.
#include "app/Main.h"
#include "dialogs/PortDialogs.h"

#include <QGuiApplication>
#include <QIcon>
#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN); // a save over the file-size limit fails as a write error
    vexo::TApplication Application(argc, argv);
    vexo::InstallPortDialogs();
    Application.SetTitle("Vexo Test");
    QGuiApplication::setDesktopFileName("vexo-test");
    QGuiApplication::setWindowIcon(QIcon(":/vexo-test.png"));
    Application.CreateForm<vexo::TMainForm>();
    return Application.Run();
}
