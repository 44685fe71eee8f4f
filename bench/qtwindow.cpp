// The toolkit's own floor for the start-up figure: an empty fixed 800 x 600
// Qt Widgets window, with no pictures and none of the program's code.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(800, 600);
    window.show();
    return QApplication::exec();
}
