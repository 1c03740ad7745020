// An empty Qt Widgets window and nothing else: what bench/idle/idle.sh sets Kavanti beside.
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: bench_empty_window\nShows an empty window until it is closed or the process is stopped.\n");
            return 0;
        }
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty Qt window"));
    window.resize(320, 240);
    window.show();
    return app.exec();
}
