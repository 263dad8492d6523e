// The yardstick for start-up: a Qt Widgets program that only shows an empty 1024 x 768 window.
// With --text it also shows one line of text, which makes Qt load its font database first.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    QWidget W;
    W.setWindowTitle("MinimalWindow");
    W.setGeometry(100, 100, 1024, 768);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel("ADC1", &W))->adjustSize();
    W.show();
    return App.exec();
}
