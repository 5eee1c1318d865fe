// Pictures of the dialogs for the documentation: the main dialog, the progress dialog during a
// run and after an engine error, and the About box, each grabbed from the offscreen window.
#include "app/gui/screenshots.h"

#include <cstdio>
#include <string>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QTest>

#include "app/batch.h"
#include "app/gui/about_dialog.h"
#include "app/gui/main_dialog.h"
#include "app/gui/progress_dialog.h"

namespace {

constexpr int kWaitMs = 60000;

bool Save(QWidget& widget, const QString& folder, const char* name)
{
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return false;
    QTest::qWait(50);  // let the layout settle before painting
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    const bool saved = widget.grab().save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool ShootMainDialog(const QString& folder)
{
    CBatchSettings settings;
    settings.m_mask = "/home/ann/site/*.htm";
    CMainDialog dialog(settings, false);
    return Save(dialog, folder, "main-dialog.png");
}

bool ShootAbout(const QString& folder)
{
    CAboutDialog about;
    return Save(about, folder, "about.png");
}

// A run part-way through its second page; the worker holds there until the picture is taken.
bool ShootRunning(const QString& folder)
{
    CProgressDialog dialog(
        [](CProgressSink& progress, CMessageSink&) {
            progress.LogAppend("Preprocessing\r\n");
            progress.LogAppend(
                "Source file: /home/ann/site/index.htm\r\n"
                "Destination file: /home/ann/site/out/index.htm\r\n");
            progress.LogAppend(
                "Destination file exist\r\nRenaming to: /home/ann/site/out/index.bak ");
            progress.LogAppend("OK\r\n");
            progress.LogAppend("Preprocessing successfull\r\n");
            progress.LogAppend(
                "Source file: /home/ann/site/news.htm\r\n"
                "Destination file: /home/ann/site/out/news.htm\r\n");
            progress.SetProgressRange(0, 2000);
            progress.SetProgressPos(880);
            progress.WaitForCancel();
            return 0;
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    dialog.open();
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    if (!QTest::qWaitFor([&] { return bar->value() > 0; }, kWaitMs)) return false;
    const bool saved = Save(dialog, folder, "progress-running.png");
    dialog.reject();
    return QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs) && saved;
}

// A real batch over two pages, the second with a stray #endif: the dialog waits for Cancel.
bool ShootError(const QString& folder)
{
    // A fixed folder, so that the paths in the picture stay the same from one run to the next.
    QDir site(QDir::tempPath() + QStringLiteral("/vellumix-screenshots/site"));
    site.removeRecursively();
    if (!site.mkpath(QStringLiteral("."))) return false;
    auto write = [&](const char* name, const char* text) {
        QFile file(site.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly)) file.write(text);
    };
    write("index.htm", "<html><body><p>Welcome</p></body></html>\r\n");
    write("news.htm", "<html><body>\r\n<p>News</p>\r\n<#endif>\r\n</body></html>\r\n");
    QDir(site.path()).mkdir(QStringLiteral("out"));
    CBatchSettings settings;
    settings.m_mask = QFile::encodeName(site.filePath(QStringLiteral("*.htm"))).toStdString();
    CProgressDialog dialog(
        [&settings](CProgressSink& progress, CMessageSink& messages) {
            return static_cast<int>(RunBatch(progress, messages, settings));
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    dialog.open();
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("status"));
    if (!QTest::qWaitFor(
            [&] { return status->text() == QStringLiteral("Press Cancel button or Esc"); },
            kWaitMs)) {
        return false;
    }
    const bool saved = Save(dialog, folder, "progress-error.png");
    dialog.reject();
    const bool closed = QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs);
    QDir(QDir::tempPath() + QStringLiteral("/vellumix-screenshots")).removeRecursively();
    return closed && saved;
}

}  // namespace

int TakeScreenshots(const QString& folder)
{
    bool ok = ShootMainDialog(folder);
    ok = ShootRunning(folder) && ok;
    ok = ShootError(folder) && ok;
    ok = ShootAbout(folder) && ok;
    return ok ? 0 : 1;
}
