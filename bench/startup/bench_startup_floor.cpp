// The floor for bench_startup: what Qt itself takes to show a window on this
// desktop. A bare window of the program's preferred size (PREFERRED_SIZE of
// the main window) with one line of Korean in the desktop's font, and
// nothing else.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1480, 980);
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QString::fromUtf8("안녕하세요! 오늘도 탄윅랩과 함께 편리하게 작업하세요.")));
    window.show();
    return QApplication::exec();
}
