// vellumix-gui: the desktop program. Everything happens in CVellumixApp.
#include "app/gui/vellumix_app.h"

int main(int argc, char** argv)
{
    CVellumixApp app(argc, argv);
    return app.InitInstance();
}
