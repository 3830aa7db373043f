#include "main.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Strivora"));
    window.setCentralWidget(strivora::createRootView());
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
