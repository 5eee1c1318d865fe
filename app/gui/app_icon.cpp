// The application icon: gathers the PNG sizes of resources/vellumix.qrc into one QIcon.
#include "app/gui/app_icon.h"

#include <QFile>
#include <QString>

QIcon AppIcon()
{
    static const int kSizes[] = {16, 32, 48, 64, 128, 256};
    QIcon icon;
    for (int size : kSizes) {
        const QString path = QStringLiteral(":/vellumix/icons/vellumix-%1.png").arg(size);
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}
