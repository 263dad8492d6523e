// Where the monitor's controls lie in a client area of a given size, for the end-to-end scripts,
// which take their clicks and crops from here rather than from numbers of their own: the form
// built from the monitor's description on the offscreen platform, sized as asked, so that its
// anchors place every control as they do in the real window.
//   monitor_layout WIDTH HEIGHT
// prints "smallest WIDTH HEIGHT" (the smallest client area), then "NAME LEFT TOP WIDTH HEIGHT"
// for each control, in the client area's pixels.
#include "forms/qt/QtForms.h"
#include "monitor/MonitorForm.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: monitor_layout WIDTH HEIGHT\n", stderr);
        return 2;
    }
    const int Width = std::atoi(argv[1]), Height = std::atoi(argv[2]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication App(argc, argv);
    const vexo::TFormDescription& D = vexo::MonitorFormDescription();
    vexo::TForm Form(nullptr, D);
    QWidget* Window = vexo::QtOf(&Form);
    Window->show();
    Window->resize(Width, Height);
    QApplication::processEvents();
    std::printf("smallest %d %d\n", D.MinClientWidth, D.MinClientHeight);
    for (const vexo::TControl* C : Form.Controls()) {
        const vexo::TBounds B = C->Bounds();
        std::printf("%s %d %d %d %d\n", C->Name.c_str(), B.Left, B.Top, B.Width, B.Height);
    }
    return 0;
}
