// Application object: command line, window icon, the main dialog and the exit code.
#include "app/gui/vellumix_app.h"

#include <clocale>

#include "app/batch.h"
#include "app/gui/app_icon.h"
#include "app/gui/command_line.h"
#include "app/gui/main_dialog.h"

CVellumixApp::CVellumixApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // QApplication adopts the user's locale for the C library too; numbers in pages and results
    // keep the dot as decimal point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    for (int i = 1; i < argc; ++i) m_arguments.emplace_back(argv[i]);
    setApplicationName(QStringLiteral("Vellumix"));
    setApplicationVersion(QStringLiteral(VELLUMIX_VERSION));
    setDesktopFileName(QStringLiteral("vellumix"));
    setWindowIcon(AppIcon());
}

int CVellumixApp::InitInstance()
{
    CBatchSettings settings;
    bool startAtOnce = false;
    ParseCommandLine(JoinArguments(m_arguments), settings, startAtOnce);

    CMainDialog dialog(settings, startAtOnce);
    dialog.exec();
    if (!dialog.HasRunBatch()) return 0;
    return dialog.BatchResult() == BatchOutcome::Done ? 0 : 1;
}
