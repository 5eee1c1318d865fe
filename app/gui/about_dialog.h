// About box: the icon, the program's name and version, one line about it, and OK.
#ifndef VELLUMIX_APP_GUI_ABOUT_DIALOG_H
#define VELLUMIX_APP_GUI_ABOUT_DIALOG_H

#include <QDialog>

class CAboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDialog(QWidget* parent = nullptr);
    CAboutDialog(const CAboutDialog&) = delete;
    CAboutDialog& operator=(const CAboutDialog&) = delete;
};

#endif  // VELLUMIX_APP_GUI_ABOUT_DIALOG_H
