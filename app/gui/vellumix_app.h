// Application object of the desktop program: reads the command line into the main dialog, runs
// it until it closes and turns the batch's outcome into the exit code.
#ifndef VELLUMIX_APP_GUI_VELLUMIX_APP_H
#define VELLUMIX_APP_GUI_VELLUMIX_APP_H

#include <string>
#include <vector>

#include <QApplication>

class CVellumixApp : public QApplication {
    Q_OBJECT

public:
    // `argc` and `argv` must outlive the object (Qt's rule); Qt removes its own options from them.
    CVellumixApp(int& argc, char** argv);
    CVellumixApp(const CVellumixApp&) = delete;
    CVellumixApp& operator=(const CVellumixApp&) = delete;

    // Runs the main dialog until it closes. Returns the exit code: 0 when the batch was done or
    // the dialog was cancelled without one, 1 when a batch ended any other way.
    int InitInstance();

private:
    std::vector<std::string> m_arguments;  // the program's arguments after its name, as bytes
};

#endif  // VELLUMIX_APP_GUI_VELLUMIX_APP_H
