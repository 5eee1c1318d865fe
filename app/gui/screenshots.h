// Pictures of the dialogs for the documentation, drawn off screen.
#ifndef VELLUMIX_APP_GUI_SCREENSHOTS_H
#define VELLUMIX_APP_GUI_SCREENSHOTS_H

#include <QString>

// Writes main-dialog.png, progress-running.png, progress-error.png and about.png into `folder`
// (which must exist). Returns the exit code: 0 when all were written.
int TakeScreenshots(const QString& folder);

#endif  // VELLUMIX_APP_GUI_SCREENSHOTS_H
