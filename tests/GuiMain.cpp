// The main of the GUI test programs: a Qt application on the offscreen platform, with the
// settings dialogs known to the port.
#include "dialogs/PortDialogs.h"
#include "forms/qt/QtForms.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication App(argc, argv);
    QGuiApplication::setApplicationDisplayName("Vexo Test");
    vexo::InstallPortDialogs();
    return RUN_ALL_TESTS();
}
