// Entry of the Qt Test binary: runs the cases, or with "--screenshot DIR" writes the pictures of
// the dialogs into DIR instead.
#include <cstring>

#include <QApplication>
#include <QString>
#include <QTest>

#include "app/gui/gui_test.h"
#include "app/gui/screenshots.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
        return TakeScreenshots(QString::fromLocal8Bit(argv[2]));
    }
    CGuiTest test;
    return QTest::qExec(&test, argc, argv);
}
