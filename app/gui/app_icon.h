// The application icon, from the PNG renders built into the program as Qt resources.
#ifndef VELLUMIX_APP_GUI_APP_ICON_H
#define VELLUMIX_APP_GUI_APP_ICON_H

#include <QIcon>

// Every size of the icon; a null icon when the program was linked without its resources.
QIcon AppIcon();

#endif  // VELLUMIX_APP_GUI_APP_ICON_H
