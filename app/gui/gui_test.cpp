// Qt Test cases of the desktop program. Dialogs are shown with show()/open() and driven through
// their widgets; a modal box is answered from a timer running inside its own event loop.
#include "app/gui/gui_test.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include "app/batch.h"
#include "app/gui/about_dialog.h"
#include "app/gui/command_line.h"
#include "app/gui/main_dialog.h"
#include "app/gui/progress_dialog.h"

namespace {

// Drives the dialogs inside the test process, and the built program as a child process in one
// case, and compares widgets, results and written pages with expected values. Widgets are found by
// object name, so renaming one in a dialog breaks the lookup here. WaitFor runs the event loop
// while a worker thread is busy; a box that blocks its caller is answered by a WhenModal handler
// set up beforehand. Progress cases pass a lambda as the worker, while batch cases let the engine
// process a temporary CSite folder.
constexpr int kLongWaitMs = 60000;  // a generous bound for a batch; tests never rely on timing

// Searches the whole tree of children and gives null when no object has this name and type. Most
// callers use the result at once, so a renamed widget shows up as a crash rather than a failed
// check.
template <typename T>
T* Child(QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// Copies by length and not up to the first NUL, which the row with a NUL inside its line depends
// on.
std::string Bytes(const QByteArray& bytes) { return bytes.toStdString(); }

// Runs the event loop until `done` holds (or a generous limit passes). Unlike QTest::qWaitFor it
// does not sleep between rounds, so each report a worker thread sends is handled at once.
bool WaitFor(const std::function<bool()>& done)
{
    // A condition that already holds needs no event loop, so nothing else is processed in that
    // case.
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    // The time limit merely ends the loop. The final call of the condition decides the result, so
    // a timeout returns false unless the condition has come true by then.
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(kLongWaitMs);
    loop.exec();
    return done();
}

// Once a modal dialog of type T is up, calls `handle` with it (from within its event loop).
template <typename T>
void WhenModal(std::function<void(T*)> handle)
{
    // The application owns the timer because this function returns before the box exists. The
    // caller then triggers the box, and the timer fires inside the box's own event loop.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // Stopped before the handler runs: a handler that processes events would otherwise let the
        // timer fire again and be called a second time for the same box.
        timer->stop();
        timer->deleteLater();
        handle(dialog);
    });
    timer->start();
}

void WritePage(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A failure here is recorded but returns from this helper alone, so the calling test goes on
    // without the page.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

QByteArray ReadPage(const QString& path)
{
    QFile file(path);
    // The marker keeps a missing file distinct from an empty one and shows up readably in a failed
    // comparison.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

// A folder of pages and an empty out/ beside them.
struct CSite {
    // The folder is deleted together with the site. Tests declare the site before the dialog, so
    // the dialog and its worker are gone first.
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // The settings hold file names as bytes, hence the conversion to the system's file name
    // encoding.
    std::string Mask() const { return QFile::encodeName(m_dir.filePath("*.htm")).toStdString(); }
    void Add(const QString& name, const QByteArray& content) { WritePage(Path(name), content); }
    // Tests that write pages must call this themselves; the constructor does not create the
    // folder.
    void MakeOut() const { QDir(m_dir.path()).mkdir(QStringLiteral("out")); }
};

// The destination folder keeps its default "out", which the batch tests find beside the pages of
// the mask.
CBatchSettings SettingsFor(const CSite& site)
{
    CBatchSettings settings;
    settings.m_mask = site.Mask();
    return settings;
}

QString LogOf(CProgressDialog& dialog)
{
    return Child<QPlainTextEdit>(dialog, "log")->toPlainText();
}

// Shows the main dialog, presses OK and waits for the batch and the dialog to end.
bool RunThroughOk(CMainDialog& dialog)
{
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    // The click returns while the batch is still running, so the end is recognised by the dialog
    // hiding itself. False means that the wait timed out.
    return WaitFor([&] { return !dialog.isVisible(); });
}

// A progress dialog whose worker thread cannot be had.
class CNoThreadProgressDialog : public CProgressDialog {
public:
    using CProgressDialog::CProgressDialog;

protected:
    // Stands for a system that refuses a thread, a failure that cannot be brought about reliably
    // otherwise.
    bool StartWorker() override { return false; }
};

}  // namespace

// ---- Command line ----

void CGuiTest::ParsesCommandLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("start");

    QTest::newRow("empty line keeps defaults")
        << QByteArray("") << QByteArray("") << QByteArray("out") << false;
    QTest::newRow("switch, quoted mask, folder, backslashes read as /")
        << QByteArray("-s \"C:\\site\\*.htm\" ..\\out") << QByteArray("C:/site/*.htm")
        << QByteArray("../out") << true;
    QTest::newRow("single argument sets only the mask")
        << QByteArray("pages/*.htm") << QByteArray("pages/*.htm") << QByteArray("out") << false;
    QTest::newRow("third argument ignored")
        << QByteArray("a b c") << QByteArray("a") << QByteArray("b") << false;
    QTest::newRow("other switch ignored")
        << QByteArray("-x a") << QByteArray("a") << QByteArray("out") << false;
    QTest::newRow("switch is case sensitive")
        << QByteArray("-S a") << QByteArray("a") << QByteArray("out") << false;
    // The switch takes the two bytes "-s" and parsing goes on at "f", so the rest becomes argument
    // 0 without any separator.
    QTest::newRow("-sfoo starts and makes foo an argument")
        << QByteArray("-sfoo") << QByteArray("foo") << QByteArray("out") << true;
    QTest::newRow("switch after the arguments")
        << QByteArray("a b -s") << QByteArray("a") << QByteArray("b") << true;
    QTest::newRow("unterminated quote takes the rest")
        << QByteArray("\"my site/*.htm out") << QByteArray("my site/*.htm out") << QByteArray("out")
        << false;
    QTest::newRow("dash at the very end stops")
        << QByteArray("a -") << QByteArray("a") << QByteArray("out") << false;
    // The dash swallows the opening quote, so the space separates again: "a" is the mask, and the
    // folder is "b" with the quote left at its end.
    QTest::newRow("dash consumes the next byte whatever it is")
        << QByteArray("-\"a b\"") << QByteArray("a") << QByteArray("b\"") << false;
    QTest::newRow("dash inside a bare argument is part of it")
        << QByteArray("a-s b") << QByteArray("a-s") << QByteArray("b") << false;
    QTest::newRow("quote inside a bare argument is part of it")
        << QByteArray("a\"b c") << QByteArray("a\"b") << QByteArray("c") << false;
    // Parsing resumes right behind the closing quote, so "b" starts argument 1 although no
    // separator stands between them.
    QTest::newRow("closing quote ends the argument")
        << QByteArray("\"a\"b") << QByteArray("a") << QByteArray("b") << false;
    QTest::newRow("empty quoted argument counts")
        << QByteArray("\"\" dir") << QByteArray("") << QByteArray("dir") << false;
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and "b" and "c" are hex digits.
    QTest::newRow("control bytes separate") << QByteArray(
                                                   "\ta\x01"
                                                   "b\x1f"
                                                   "c")
                                            << QByteArray("a") << QByteArray("b") << false;
    // These bytes are negative where char is signed. The row fails if the separator test compares
    // them without the cast to unsigned.
    QTest::newRow("high bytes do not separate")
        << QByteArray("\xe9t\xe9\xa0x y") << QByteArray("\xe9t\xe9\xa0x") << QByteArray("y")
        << false;
    // The explicit length 3 keeps the bytes behind the NUL in the line; without it the array would
    // end at "a" and the row would prove nothing.
    QTest::newRow("NUL ends the line")
        << QByteArray("a\0b", 3) << QByteArray("a") << QByteArray("out") << false;
}

void CGuiTest::ParsesCommandLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, folder);
    QFETCH(bool, start);
    // Fresh settings for each row: an expected folder of "out" shows that the parser left the
    // default alone.
    CBatchSettings settings;
    bool startAtOnce = false;
    ParseCommandLine(Bytes(line), settings, startAtOnce);
    QCOMPARE(QByteArray::fromStdString(settings.m_mask), mask);
    QCOMPARE(QByteArray::fromStdString(settings.m_destFolder), folder);
    QCOMPARE(startAtOnce, start);
}

void CGuiTest::JoinsArgumentsForTheParser_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("start");

    QTest::newRow("plain arguments")
        << QStringList{"-s", "site/*.htm", "out"} << QByteArray("-s site/*.htm out")
        << QByteArray("site/*.htm") << QByteArray("out") << true;
    QTest::newRow("spaces are quoted")
        << QStringList{"my site/*.htm", "new out"} << QByteArray("\"my site/*.htm\" \"new out\"")
        << QByteArray("my site/*.htm") << QByteArray("new out") << false;
    QTest::newRow("tab is quoted") << QStringList{"a\tb"} << QByteArray("\"a\tb\"")
                                   << QByteArray("a\tb") << QByteArray("out") << false;
    QTest::newRow("empty argument is kept") << QStringList{"", "dir"} << QByteArray("\"\" dir")
                                            << QByteArray("") << QByteArray("dir") << false;
    // Joining adds no quotes here because there is no separator in the argument, so the parser
    // splits it into the switch and "foo".
    QTest::newRow("glued switch still starts") << QStringList{"-sfoo"} << QByteArray("-sfoo")
                                               << QByteArray("foo") << QByteArray("out") << true;
}

void CGuiTest::JoinsArgumentsForTheParser()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, folder);
    QFETCH(bool, start);
    std::vector<std::string> bytes;
    for (const QString& argument : arguments) bytes.push_back(argument.toStdString());
    const std::string joined = JoinArguments(bytes);
    // The joined line is compared before it is parsed, so a failure tells which of the two
    // functions went wrong.
    QCOMPARE(QByteArray::fromStdString(joined), line);
    CBatchSettings settings;
    bool startAtOnce = false;
    ParseCommandLine(joined, settings, startAtOnce);
    QCOMPARE(QByteArray::fromStdString(settings.m_mask), mask);
    QCOMPARE(QByteArray::fromStdString(settings.m_destFolder), folder);
    QCOMPARE(startAtOnce, start);
}

// ---- Main dialog and About box ----

void CGuiTest::MainDialogShowsDefaults()
{
    CMainDialog dialog(CBatchSettings{}, false);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Vellumix"));
    QCOMPARE(Child<QLineEdit>(dialog, "mask")->text(), QString());
    QCOMPARE(Child<QLineEdit>(dialog, "folder")->text(), QStringLiteral("out"));
    // Pairs of object name and visible label. The three filters are expected to be ticked by
    // default.
    const char* boxes[][2] = {
        {"killComments", "Kill comments"}, {"killCR", "Kill CR"}, {"killSpaces", "Kill spaces"}};
    for (const auto& box : boxes) {
        auto* check = Child<QCheckBox>(dialog, box[0]);
        QVERIFY2(check != nullptr, box[0]);
        QCOMPARE(check->text(), QString::fromLatin1(box[1]));
        QVERIFY2(check->isChecked(), box[0]);
    }
    QCOMPARE(Child<QPushButton>(dialog, "browseMask")->text(), QStringLiteral("Browse"));
    QCOMPARE(Child<QPushButton>(dialog, "browseFolder")->text(), QStringLiteral("Browse"));
    QCOMPARE(Child<QPushButton>(dialog, "ok")->text(), QStringLiteral("OK"));
    QVERIFY(Child<QPushButton>(dialog, "ok")->isDefault());
    QCOMPARE(Child<QPushButton>(dialog, "cancel")->text(), QStringLiteral("Cancel"));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("Source files mask:")));
    QVERIFY(labels.contains(QStringLiteral("Destination folder:")));
    QVERIFY(!dialog.windowIcon().isNull());
    // Building the dialog alone must not count as a run.
    QVERIFY(!dialog.HasRunBatch());
}

void CGuiTest::MainDialogKeepsControlOrder()
{
    CMainDialog dialog(CBatchSettings{}, false);
    dialog.show();
    // The layout gives the controls their final places when the dialog is shown, so positions are
    // compared after that.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* maskLabel = nullptr;
    QLabel* folderLabel = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Source files mask:")) maskLabel = label;
        if (label->text() == QStringLiteral("Destination folder:")) folderLabel = label;
    }
    QVERIFY(maskLabel != nullptr && folderLabel != nullptr);
    // The position is relative to the parent widget, so comparing two of them makes sense as long
    // as both controls have the same parent.
    auto top = [](QWidget* w) { return w->geometry().top(); };
    auto* mask = Child<QLineEdit>(dialog, "mask");
    auto* folder = Child<QLineEdit>(dialog, "folder");
    auto* browseMask = Child<QPushButton>(dialog, "browseMask");
    auto* ok = Child<QPushButton>(dialog, "ok");
    auto* cancel = Child<QPushButton>(dialog, "cancel");
    auto* killComments = Child<QCheckBox>(dialog, "killComments");
    auto* killCR = Child<QCheckBox>(dialog, "killCR");
    auto* killSpaces = Child<QCheckBox>(dialog, "killSpaces");
    // Rows from top to bottom, and left to right within a row.
    QVERIFY(top(maskLabel) < top(mask));
    QVERIFY(top(mask) < top(folderLabel));
    QVERIFY(top(folderLabel) < top(folder));
    QVERIFY(top(folder) < top(killComments));
    QVERIFY(top(killComments) < top(ok));
    QVERIFY(browseMask->x() > maskLabel->x());
    QVERIFY(killComments->x() < killCR->x() && killCR->x() < killSpaces->x());
    QVERIFY(ok->x() < cancel->x());
    // Tab order follows the controls.
    const std::vector<QWidget*> order = {
        mask,         browseMask, folder,     Child<QPushButton>(dialog, "browseFolder"),
        killComments, killCR,     killSpaces, ok,
        cancel};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        // The focus chain is compared link by link, so another widget placed between two of these
        // controls breaks the test even if it takes no focus.
        QVERIFY2(order[i]->nextInFocusChain() == order[i + 1], qPrintable(order[i]->objectName()));
    }
    // Wider is allowed; the edits take the room.
    const int wide = dialog.width() + 200;
    dialog.resize(wide, dialog.height());
    // A window system may apply the new size later, so the check is repeated until it holds or
    // times out.
    QTRY_COMPARE(dialog.width(), wide);
    // The dialog was at most wide - 200 before, so an edit that had kept its old width could not
    // pass wide - 100. The 100 pixels leave room for margins.
    QVERIFY(mask->width() > wide - 100);
}

// Three rows untick a single box each, which exposes two boxes wired to each other's setting; rows
// with all boxes equal would not.
void CGuiTest::MainDialogExchangesData_data()
{
    QTest::addColumn<bool>("killComments");
    QTest::addColumn<bool>("killCR");
    QTest::addColumn<bool>("killSpaces");
    QTest::newRow("all ticked") << true << true << true;
    QTest::newRow("Kill comments unticked") << false << true << true;
    QTest::newRow("Kill CR unticked") << true << false << true;
    QTest::newRow("Kill spaces unticked") << true << true << false;
    QTest::newRow("none ticked") << false << false << false;
}

void CGuiTest::MainDialogExchangesData()
{
    QFETCH(bool, killComments);
    QFETCH(bool, killCR);
    QFETCH(bool, killSpaces);
    // Settings to controls.
    CBatchSettings given;
    given.m_mask = "site/*.htm";
    given.m_destFolder = "../built";
    given.m_killComments = killComments;
    given.m_killCR = killCR;
    given.m_killSpaces = killSpaces;
    CMainDialog dialog(given, false);
    QCOMPARE(Child<QLineEdit>(dialog, "mask")->text(), QStringLiteral("site/*.htm"));
    QCOMPARE(Child<QLineEdit>(dialog, "folder")->text(), QStringLiteral("../built"));
    QCOMPARE(Child<QCheckBox>(dialog, "killComments")->isChecked(), killComments);
    QCOMPARE(Child<QCheckBox>(dialog, "killCR")->isChecked(), killCR);
    QCOMPARE(Child<QCheckBox>(dialog, "killSpaces")->isChecked(), killSpaces);
    // Controls to settings.
    Child<QLineEdit>(dialog, "mask")->setText(QStringLiteral("/srv/pages/*.html"));
    Child<QLineEdit>(dialog, "folder")->setText(QStringLiteral("public"));
    // Every box is flipped against its starting value, so settings left over from the constructor
    // cannot satisfy the checks below.
    Child<QCheckBox>(dialog, "killComments")->setChecked(!killComments);
    Child<QCheckBox>(dialog, "killCR")->setChecked(!killCR);
    Child<QCheckBox>(dialog, "killSpaces")->setChecked(!killSpaces);
    // True moves the data from the controls into the settings.
    dialog.DoDataExchange(true);
    QCOMPARE(QString::fromStdString(dialog.Settings().m_mask), QStringLiteral("/srv/pages/*.html"));
    QCOMPARE(QString::fromStdString(dialog.Settings().m_destFolder), QStringLiteral("public"));
    QCOMPARE(dialog.Settings().m_killComments, !killComments);
    QCOMPARE(dialog.Settings().m_killCR, !killCR);
    QCOMPARE(dialog.Settings().m_killSpaces, !killSpaces);
    // The dialog is given no such option by this test, and reading the controls must not switch it
    // on.
    QVERIFY(!dialog.Settings().m_makeFolder);
}

void CGuiTest::MainDialogKeepsBytesOfUneditedNames()
{
    CBatchSettings given;
    given.m_mask = "site/caf\xe9/*.htm";  // Latin-1, not UTF-8
    given.m_destFolder = "\xff";
    CMainDialog dialog(given, false);
    // Nothing was edited, so the bytes given at the start must come back. Going through the text
    // of the edit would lose them, since 0xe9 before "/" and a lone 0xff are not valid UTF-8.
    dialog.DoDataExchange(true);
    QCOMPARE(QByteArray::fromStdString(dialog.Settings().m_mask), QByteArray("site/caf\xe9/*.htm"));
    QCOMPARE(QByteArray::fromStdString(dialog.Settings().m_destFolder), QByteArray("\xff"));
    // An edited name is encoded afresh: the one character U+00E9 becomes the two bytes c3 a9,
    // while the same letter in the untouched mask above stays one byte.
    Child<QLineEdit>(dialog, "folder")->setText(QStringLiteral("caf\u00e9"));
    dialog.DoDataExchange(true);
    QCOMPARE(QByteArray::fromStdString(dialog.Settings().m_destFolder), QByteArray("caf\xc3\xa9"));
}

void CGuiTest::BrowseMaskTakesChosenFile()
{
    CSite site;
    site.Add("index.htm", "x");
    CBatchSettings settings;
    settings.m_mask = site.Mask();
    CMainDialog dialog(settings, false);
    dialog.show();
    QStringList filters;
    // Set up before the click, because the click does not return until the chooser is closed. The
    // handler stores what it sees and the checks follow afterwards, since a failed check inside it
    // would leave just the handler.
    WhenModal<QFileDialog>([&](QFileDialog* chooser) {
        filters = chooser->nameFilters();
        chooser->selectFile(site.Path("index.htm"));
        // QFileDialog declares accept() as protected, so the call goes through the public one of
        // its base class.
        static_cast<QDialog*>(chooser)->accept();  // as the Open button does
    });
    QTest::mouseClick(Child<QPushButton>(dialog, "browseMask"), Qt::LeftButton);
    QCOMPARE(filters, (QStringList{"All Files (*)", "Hypertext (*.htm *.html)"}));
    QCOMPARE(Child<QLineEdit>(dialog, "mask")->text(), site.Path("index.htm"));
    // The settings must follow the choice at once, without OK being pressed.
    QCOMPARE(QString::fromStdString(dialog.Settings().m_mask), site.Path("index.htm"));
    // Cancelling the chooser keeps the mask.
    WhenModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
    QTest::mouseClick(Child<QPushButton>(dialog, "browseMask"), Qt::LeftButton);
    QCOMPARE(Child<QLineEdit>(dialog, "mask")->text(), site.Path("index.htm"));
}

void CGuiTest::BrowseFolderTakesChosenFolder()
{
    CSite site;
    site.MakeOut();
    QDir(site.m_dir.path()).mkdir(QStringLiteral("public"));
    CMainDialog dialog(SettingsFor(site), false);
    dialog.show();
    QString startFolder;
    WhenModal<QFileDialog>([&](QFileDialog* chooser) {
        // Read before the folder is changed, so it holds the place where the dialog itself opened
        // the chooser.
        startFolder = chooser->directory().absolutePath();
        chooser->setDirectory(site.Path("public"));
        static_cast<QDialog*>(chooser)->accept();  // as the Open button does
    });
    QTest::mouseClick(Child<QPushButton>(dialog, "browseFolder"), Qt::LeftButton);
    QCOMPARE(startFolder, QDir(site.Path("out")).absolutePath());  // "out" beside the sources
    QCOMPARE(Child<QLineEdit>(dialog, "folder")->text(), QDir(site.Path("public")).absolutePath());
}

void CGuiTest::CancelClosesMainDialogWithoutBatch()
{
    CSite site;
    site.Add("a.htm", "x");
    site.MakeOut();
    CMainDialog dialog(SettingsFor(site), false);
    // The spy is connected before the dialog is shown, so the one finished signal of the click
    // cannot be missed.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.HasRunBatch());
    // A null progress dialog shows that no batch was even started, which the missing output file
    // alone would not prove.
    QVERIFY(dialog.ProgressDialog() == nullptr);
    QVERIFY(!QFile::exists(site.Path("out/a.htm")));
}

void CGuiTest::AboutBoxShowsNameAndVersion()
{
    CAboutDialog about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Vellumix"));
    QCOMPARE(Child<QLabel>(about, "name")->text(), QStringLiteral("Vellumix Version 2.0"));
    QVERIFY(!Child<QLabel>(about, "about")->text().isEmpty());
    // AppIcon gives a null icon when the resources are not linked in, so this also checks that the
    // test program carries them.
    QVERIFY(!Child<QLabel>(about, "icon")->pixmap().isNull());
    auto* ok = Child<QPushButton>(about, "ok");
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());
    about.show();
    QSignalSpy finished(&about, &QDialog::finished);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

void CGuiTest::AboutEntryInContextMenuAndOnF1()
{
    CMainDialog dialog(CBatchSettings{}, false);
    // With this policy Qt builds the context menu from the widget's own actions, which is why the
    // action must be in the dialog's list and not merely a child of it.
    QCOMPARE(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    auto* about = Child<QAction>(dialog, "about");
    QVERIFY(about != nullptr);
    QVERIFY(dialog.actions().contains(about));
    QCOMPARE(about->text(), QStringLiteral("&About Vellumix..."));
    QCOMPARE(about->shortcut(), QKeySequence(Qt::Key_F1));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // A shortcut is delivered to the active window only, so F1 would go nowhere before this holds.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // F1 first, while the dialog surely is the active window: a closed menu hands the
    // activation back on its own time.
    QString shownTitle;
    WhenModal<CAboutDialog>([&](CAboutDialog* box) {
        shownTitle = box->windowTitle();
        box->accept();
    });
    QTest::keyClick(&dialog, Qt::Key_F1);
    QCOMPARE(shownTitle, QStringLiteral("About Vellumix"));
    // Right click on the dialog: the menu holds the About entry.
    QStringList menuEntries;
    // A menu is a popup and not a modal dialog, so WhenModal would not see it. This timer asks for
    // the active popup instead.
    auto* poll = new QTimer(&dialog);
    poll->setInterval(5);
    connect(poll, &QTimer::timeout, &dialog, [&menuEntries, poll] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        poll->stop();
        for (QAction* action : menu->actions()) menuEntries << action->text();
        // Closing the menu is what lets sendEvent below return, because the menu runs its own
        // event loop inside that call. The entries are copied first.
        menu->close();
    });
    poll->start();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5),
                                 dialog.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dialog, &rightClick);
    QCOMPARE(menuEntries, QStringList{QStringLiteral("&About Vellumix...")});
    QVERIFY(dialog.isVisible());
}

// ---- Progress dialog with stand-in workers ----

void CGuiTest::ProgressDialogShowsWorkerReportsInOrder()
{
    CProgressDialog dialog(
        [](CProgressSink& progress, CMessageSink&) {
            progress.LogAppend("Preprocessing\r\n");
            progress.SetStatusText("Working");
            // Many short reports in a row would expose one that is lost, doubled or overtaken by
            // another on its way between the threads.
            for (int i = 0; i < 200; ++i) progress.LogAppend("line " + std::to_string(i) + "\r\n");
            progress.LogError("Error detected.\r\nboom\r\n");
            progress.SetStatusText("Done here");
            // The worker's number comes back through WorkerResult, apart from the dialog's own
            // result, which is Accepted here.
            return 42;
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Processing files..."));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("Operation list:")));
    // Read before open(), so this is the dialog's starting text and not one sent by the worker.
    QCOMPARE(Child<QLabel>(dialog, "status")->text(), QStringLiteral("Processing..."));
    QVERIFY(Child<QPlainTextEdit>(dialog, "log")->isReadOnly());
    QCOMPARE(Child<QPushButton>(dialog, "cancel")->text(), QStringLiteral("Cancel"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    QVERIFY(WaitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.WorkerResult(), 42);
    QString expected = QStringLiteral("Preprocessing\n");
    for (int i = 0; i < 200; ++i) expected += QStringLiteral("line %1\n").arg(i);
    expected += QStringLiteral("Error detected.\nboom\n");
    // Comparing the whole text fixes the order as well as the content. The worker ends lines with
    // CR LF and the log shows plain line feeds.
    QCOMPARE(LogOf(dialog), expected);
    QCOMPARE(Child<QLabel>(dialog, "status")->text(), QStringLiteral("Done here"));
}

void CGuiTest::ProgressDialogForwardsOnlyVisibleSteps_data()
{
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    QTest::addColumn<qint64>("stride");
    QTest::addColumn<int>("maxForwarded");
    QTest::newRow("a million positions reach the bar at most once per step")
        << qint64(0) << qint64(1000000) << qint64(1) << CProgressDialog::kProgressSteps;
    // Positions 0, 1, 2 and 3 make four reports, of which at most three may be forwarded.
    QTest::newRow("three positions, three steps") << qint64(0) << qint64(3) << qint64(1) << 3;
    // Position 0 lies mid-range here, so the range itself moves the bar once more before low.
    QTest::newRow("range far from zero")
        << qint64(-5000000000) << qint64(5000000000) << qint64(997) * 1000
        << CProgressDialog::kProgressSteps + 2;
    // The distance from low to high does not fit in a signed 64-bit number, so the scaling cannot
    // simply subtract. The stride covers the range in about 1000 reports.
    QTest::newRow("extreme range does not overflow")
        << qint64(INT64_MIN) << qint64(INT64_MAX) << qint64(INT64_MAX / 500)
        << CProgressDialog::kProgressSteps + 2;
}

void CGuiTest::ProgressDialogForwardsOnlyVisibleSteps()
{
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    QFETCH(qint64, stride);
    QFETCH(int, maxForwarded);
    CProgressDialog dialog(
        [=](CProgressSink& progress, CMessageSink&) {
            progress.SetProgressRange(low, high);
            std::int64_t pos = low;
            while (true) {
                progress.SetProgressPos(pos);
                // The exit stands behind the report, so the worker sends high itself before it
                // stops.
                if (pos == high) break;
                // The test subtracts from high instead of adding to pos, because pos + stride
                // could overflow near INT64_MAX. It also shortens the last stride so that it lands
                // exactly on high.
                pos = pos > high - stride ? high : pos + stride;
            }
            return 0;
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    dialog.open();
    QVERIFY(WaitFor([&] { return !dialog.isVisible(); }));
    auto* bar = Child<QProgressBar>(dialog, "progress");
    // Dropping reports must not cost the last one: the bar has to stand at its end.
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY2(dialog.ForwardedCalls() <= std::size_t(maxForwarded),
             qPrintable(QString::number(dialog.ForwardedCalls())));
    // Without a lower limit, a dialog that forwarded nothing would meet the upper one.
    QVERIFY(dialog.ForwardedCalls() >= 1);
}

void CGuiTest::ProgressDialogNamesTheNextShownPosition_data()
{
    QTest::addColumn<qint64>("high");
    QTest::newRow("a page of a few bytes") << qint64(37);
    QTest::newRow("a page of a thousand steps and more") << qint64(123457);
    // The plain worker goes through 50,000,000 positions here, so a costly report call would show
    // in the running time.
    QTest::newRow("a page of 400 MB") << qint64(400000000);
}

void CGuiTest::ProgressDialogNamesTheNextShownPosition()
{
    // A worker that gives every eighth position, as the engine did, and one that leaves out the
    // positions below the one the dialog names: the bar moves the same way for both.
    QFETCH(qint64, high);
    std::size_t forwarded[2] = {0, 0};
    for (int skipping = 0; skipping < 2; ++skipping) {
        CProgressDialog dialog(
            [=](CProgressSink& progress, CMessageSink&) {
                progress.SetProgressRange(0, high);
                // For the plain worker next starts at 1 and then follows at pos + 1, so no
                // position from 8 upwards is skipped.
                std::int64_t next = skipping != 0 ? progress.NextShownPos(0) : 1;
                for (std::int64_t pos = 8; pos <= high; pos += 8) {
                    if (pos < next) continue;
                    progress.SetProgressPos(pos);
                    next = skipping != 0 ? progress.NextShownPos(pos) : pos + 1;
                }
                // The last multiple of eight, for example 37 / 8 * 8 = 32. The skipping worker may
                // have left it out, so both report it again and end at the same place.
                progress.SetProgressPos(high / 8 * 8);
                return 0;
            },
            QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
        dialog.open();
        QVERIFY(WaitFor([&] { return !dialog.isVisible(); }));
        forwarded[skipping] = dialog.ForwardedCalls();
    }
    // Equal counts mean that the named position came neither too late, which would lose a step,
    // nor too early to matter, since surplus calls are dropped by the dialog.
    QCOMPARE(forwarded[1], forwarded[0]);
}

void CGuiTest::CancelSignalsWorkerButKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << QStringLiteral("button");
    QTest::newRow("Esc key") << QStringLiteral("esc");
    QTest::newRow("window close box") << QStringLiteral("close");
}

void CGuiTest::CancelSignalsWorkerButKeepsDialogOpen()
{
    QFETCH(QString, how);
    // Both flags are shared by the worker and the test's thread, hence atomic. They are declared
    // before the dialog, so they outlive the worker that refers to them.
    std::atomic<bool> release{false};
    std::atomic<bool> sawCancelBeforeRelease{false};
    CProgressDialog dialog(
        [&](CProgressSink& progress, CMessageSink&) {
            progress.LogAppend("waiting\r\n");
            progress.WaitForCancel();
            // Stored for a later check in the test's own thread instead of being checked here in
            // the worker.
            sawCancelBeforeRelease = progress.IsCancelRequested();
            while (!release) std::this_thread::yield();  // the dialog must stay open meanwhile
            progress.LogAppend("stopped\r\n");
            return 7;
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    // The line in the log proves that the worker is running before the cancel is sent.
    QVERIFY(WaitFor([&] { return LogOf(dialog).contains("waiting"); }));
    QVERIFY(!dialog.IsCancelRequested());
    if (how == QStringLiteral("button")) {
        QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    } else if (how == QStringLiteral("esc")) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        // A plain close() would normally hide a dialog; here it must act as a cancel request.
        dialog.close();
    }
    QVERIFY(dialog.IsCancelRequested());
    QVERIFY(dialog.isVisible());
    // The worker is still held by the release flag, so a finished signal at this point would mean
    // that the dialog had not waited for it.
    QCOMPARE(finished.count(), 0);
    release = true;
    QVERIFY(WaitFor([&] { return finished.count() == 1; }));
    // The dialog ends as accepted even after a cancel. Whoever needs the outcome must read
    // WorkerResult.
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QVERIFY(sawCancelBeforeRelease);
    QCOMPARE(dialog.WorkerResult(), 7);
    QCOMPARE(LogOf(dialog), QStringLiteral("waiting\nstopped\n"));
}

void CGuiTest::ProgressDialogShowsErrorBox()
{
    CProgressDialog dialog(
        [](CProgressSink& progress, CMessageSink& messages) {
            messages.ShowError("There aren't any needed files in this directory");
            progress.LogAppend("after the box\r\n");
            return 0;
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Tells a handler that did not run from a log that was empty while the box was up.
    QString logWhileShown = QStringLiteral("<unset>");
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        logWhileShown = LogOf(dialog);
        // Answering the box lets the worker go on to its next report, without which the dialog
        // would not close.
        box->accept();
    });
    dialog.open();
    QVERIFY(WaitFor([&] { return !dialog.isVisible(); }));
    QCOMPARE(text, QStringLiteral("There aren't any needed files in this directory"));
    QCOMPARE(title, QStringLiteral("Vellumix"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(logWhileShown, QString());  // the worker waited for the box
    QCOMPARE(LogOf(dialog), QStringLiteral("after the box\n"));
}

namespace {

// True when the line of the log at text position `position` is wholly inside the log's view.
bool IsLineShown(QPlainTextEdit& log, int position)
{
    QTextCursor cursor(log.document());
    cursor.setPosition(position);
    // The rectangle is in the coordinates of the viewport, so a line scrolled off the top has a
    // negative top edge, and one below the view ends beyond its height.
    const QRect line = log.cursorRect(cursor);
    return line.top() >= 0 && line.bottom() <= log.viewport()->height();
}

}  // namespace

void CGuiTest::ErrorInLogIsScrolledIntoView_data()
{
    QTest::addColumn<int>("messageLines");
    QTest::addColumn<bool>("fits");
    QTest::newRow("message that fits: all of it shown") << 3 << true;
    QTest::newRow("message taller than the log: its beginning shown") << 60 << false;
}

void CGuiTest::ErrorInLogIsScrolledIntoView()
{
    QFETCH(int, messageLines);
    QFETCH(bool, fits);
    std::string error = "Error detected.\r\nFile: /site/page.htm\r\nLine: 3; Column: 9\r\n";
    // Three heading lines come before these, so the two rows make messages of 6 and 63 lines.
    for (int i = 0; i < messageLines; ++i) error += "detail " + std::to_string(i) + "\r\n";
    CProgressDialog dialog(
        [error](CProgressSink& progress, CMessageSink&) {
            // Enough lines to push the message far below the first screen, so it can be seen only
            // if the log scrolls to it.
            for (int i = 0; i < 300; ++i) progress.LogAppend("line " + std::to_string(i) + "\r\n");
            progress.LogError(error);
            progress.SetStatusText("Press Cancel button or Esc");
            // Keeps the worker, and with it the dialog, alive while the sizes are tried out below.
            progress.WaitForCancel();
            return 0;
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    dialog.resize(500, 300);
    dialog.open();
    auto* status = Child<QLabel>(dialog, "status");
    QVERIFY(
        WaitFor([&] { return status->text() == QStringLiteral("Press Cancel button or Esc"); }));
    auto* log = Child<QPlainTextEdit>(dialog, "log");
    const QString text = log->toPlainText();
    const int start = static_cast<int>(text.indexOf(QStringLiteral("Error detected.")));
    const int last = static_cast<int>(text.lastIndexOf(QStringLiteral("detail ")));
    // Rules out -1 for a message that is missing as well as 0 for one at the very top, where no
    // scrolling would be needed.
    QVERIFY(start > 0);
    // The log grows and then shrinks below its first size, so the message has to be kept in view
    // through resizing and not just when it is added.
    for (const QSize size : {QSize(500, 300), QSize(520, 460), QSize(480, 280)}) {
        dialog.resize(size);
        QVERIFY(WaitFor([&] { return log->viewport()->size().height() > 0; }));
        QTest::qWait(50);  // the log lays out its lines again after the resize
        QVERIFY2(
            IsLineShown(*log, start),
            qPrintable(
                QStringLiteral("first line, size %1x%2").arg(size.width()).arg(size.height())));
        if (fits) QVERIFY2(IsLineShown(*log, last), "last line");
        // Bringing a text position into view may also scroll sideways; the beginnings of the lines
        // must stay visible.
        QCOMPARE(log->horizontalScrollBar()->value(), log->horizontalScrollBar()->minimum());
    }
    // Esc requests the cancel for which the worker is waiting.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(WaitFor([&] { return !dialog.isVisible(); }));
}

void CGuiTest::ProgressDialogClosesWhenWorkerCannotStart()
{
    bool ran = false;
    CNoThreadProgressDialog dialog(
        [&](CProgressSink&, CMessageSink&) {
            ran = true;
            return 0;
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    // Counting signals works whether the dialog ends inside open() or later from the event loop,
    // as WaitFor checks once before it starts the loop.
    QVERIFY(WaitFor([&] { return finished.count() == 1; }));
    // The value -1 is neither Accepted nor Rejected, so a caller can tell a failed start from a
    // finished run.
    QCOMPARE(finished.at(0).at(0).toInt(), -1);
    QVERIFY(!ran);
    QVERIFY(!dialog.isVisible());
}

void CGuiTest::ProgressDialogDestroyedWhileWorkerRuns()
{
    // One worker waiting for Cancel, one sending reports without end: destruction must not hang.
    for (int busy = 0; busy < 2; ++busy) {
        // Declared outside the dialog's lifetime because the worker writes to it by reference; the
        // delete below ends the worker before the flag goes.
        std::atomic<bool> started{false};
        auto* dialog = new CProgressDialog(
            [&, busy](CProgressSink& progress, CMessageSink&) {
                started = true;
                if (busy == 0) {
                    progress.WaitForCancel();
                } else {
                    while (!progress.IsCancelRequested()) progress.LogAppend("x");
                }
                // Sent after the cancel, when the test's thread may already be inside the
                // destructor and running no event loop. The call has to return all the same, or
                // the delete would wait without end.
                progress.LogAppend("after\r\n");
                return 0;
            },
            QStringLiteral("Operation list:"), QStringLiteral("Processing files..."));
        dialog->open();
        QVERIFY(WaitFor([&] { return started.load(); }));
        // No wait for the first worker and 20 ms for the second, so that its reports are in full
        // flow when the dialog is destroyed.
        QTest::qWait(busy * 20);
        delete dialog;  // returns once the worker has ended
    }
}

// ---- Whole batches through the engine ----

void CGuiTest::OkRunsBatchToTheEnd()
{
    CSite site;
    site.Add("a.htm", "x<!-- c -->y\r\n  z\r\n");
    site.Add("b.htm", "<p>b</p>");
    site.MakeOut();
    CMainDialog dialog(SettingsFor(site), false);
    QVERIFY(RunThroughOk(dialog));
    QVERIFY(dialog.HasRunBatch());
    QCOMPARE(int(dialog.BatchResult()), int(BatchOutcome::Done));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The comment is cut out between x and y, CR LF shrinks to a line feed, the spaces before z
    // go, and so does the line end at the end of the page.
    QCOMPARE(ReadPage(site.Path("out/a.htm")), QByteArray("xy\nz"));
    QCOMPARE(ReadPage(site.Path("out/b.htm")), QByteArray("<p>b</p>"));
    CProgressDialog* progress = dialog.ProgressDialog();
    QVERIFY(progress != nullptr);
    // The progress dialog is hidden but still there after the batch, so its log can be read until
    // the main dialog goes.
    QVERIFY(!progress->isVisible());
    QCOMPARE(progress->windowTitle(), QStringLiteral("Processing files..."));
    const QString log = LogOf(*progress);
    QVERIFY2(log.startsWith(QStringLiteral("Preprocessing\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Source file: ") + site.Path("a.htm") + "\n"),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Destination file: ")), qPrintable(log));
    // One success line for each of the two pages.
    QCOMPARE(log.count(QStringLiteral("Preprocessing successfull\n")), 2);
    QVERIFY(!log.contains('\r'));
    // The folder setting gained its trailing '/', and the dialog shows it so.
    QCOMPARE(Child<QLineEdit>(dialog, "folder")->text(), QStringLiteral("out/"));
}

void CGuiTest::UntickedFilterIsOffForTheBatch()
{
    CSite site;
    site.Add("a.htm", "x<!-- c -->y\r\n  z\r\n");
    site.Add("b.htm", "q<!-- d -->\r\n");
    site.MakeOut();
    CMainDialog dialog(SettingsFor(site), false);
    // Changed through the box and not in the settings, so the test covers the way from the control
    // to the engine.
    Child<QCheckBox>(dialog, "killComments")->setChecked(false);
    QVERIFY(RunThroughOk(dialog));
    QCOMPARE(int(dialog.BatchResult()), int(BatchOutcome::Done));
    // The comment stays while the other two filters still work: the CR and the spaces before z are
    // gone.
    QCOMPARE(ReadPage(site.Path("out/a.htm")), QByteArray("x<!-- c -->y\nz"));
    // A second page shows that the setting holds beyond the first one.
    QCOMPARE(ReadPage(site.Path("out/b.htm")), QByteArray("q<!-- d -->"));
}

void CGuiTest::StartAtOnceRunsWithoutClick()
{
    CSite site;
    site.Add("a.htm", "<p>a</p>");
    site.MakeOut();
    // True asks for the start at once; the rest of the test presses nothing.
    CMainDialog dialog(SettingsFor(site), true);
    dialog.show();
    // Being hidden is not enough, as that could also mean a dialog closed without a batch.
    QVERIFY(WaitFor([&] { return dialog.HasRunBatch() && !dialog.isVisible(); }));
    QCOMPARE(int(dialog.BatchResult()), int(BatchOutcome::Done));
    QCOMPARE(ReadPage(site.Path("out/a.htm")), QByteArray("<p>a</p>"));
}

void CGuiTest::CancelStopsBatchAfterCurrentFile()
{
    CSite site;
    const int kPages = 40;
    // The numbers are padded to two digits, p00 to p39. With this many pages a cancel that came to
    // nothing would leave far more than one result.
    for (int i = 0; i < kPages; ++i)
        site.Add(QStringLiteral("p%1.htm").arg(i, 2, 10, QChar('0')), "<p>page</p>");
    site.MakeOut();
    CMainDialog dialog(SettingsFor(site), false);
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    CProgressDialog* progress = dialog.ProgressDialog();
    QVERIFY(progress != nullptr);
    bool cancelled = false;
    bool openAfterCancel = false;
    // Cancel as soon as the first file is named: the worker waits for that line to be shown.
    auto* log = Child<QPlainTextEdit>(*progress, "log");
    connect(log, &QPlainTextEdit::textChanged, progress, [&] {
        if (cancelled || !log->toPlainText().contains(QStringLiteral("Source file:"))) return;
        // Set before the click, so that a further change of the log during the click cannot press
        // the button again.
        cancelled = true;
        QTest::mouseClick(Child<QPushButton>(*progress, "cancel"), Qt::LeftButton);
        openAfterCancel = progress->isVisible();
    });
    QVERIFY(WaitFor([&] { return !dialog.isVisible(); }));
    QVERIFY(cancelled);
    QVERIFY(openAfterCancel);
    QCOMPARE(int(dialog.BatchResult()), int(BatchOutcome::Cancelled));
    const QStringList written = QDir(site.Path("out")).entryList(QDir::Files);
    // One page was under way when the cancel came, and it is finished rather than left half done.
    QCOMPARE(written.size(), 1);
    const QString text = LogOf(*progress);
    QCOMPARE(text.count(QStringLiteral("Source file:")), 1);
    QCOMPARE(text.count(QStringLiteral("Preprocessing successfull\n")), 1);
}

void CGuiTest::EngineErrorKeepsDialogOpenUntilCancel()
{
    CSite site;
    // An #endif without an opening #if is an error for the engine, and it comes after text that
    // was already read.
    site.Add("a.htm", "ok <#endif> never");
    site.Add("b.htm", "<p>b</p>");
    site.MakeOut();
    CMainDialog dialog(SettingsFor(site), false);
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    CProgressDialog* progress = dialog.ProgressDialog();
    QVERIFY(progress != nullptr);
    auto* status = Child<QLabel>(*progress, "status");
    QVERIFY(
        WaitFor([&] { return status->text() == QStringLiteral("Press Cancel button or Esc"); }));
    QVERIFY(progress->isVisible());
    QVERIFY(dialog.isVisible());
    // The worker is still waiting for the user, so the batch does not count as run yet.
    QVERIFY(!dialog.HasRunBatch());
    const QString text = LogOf(*progress);
    QVERIFY2(text.contains(QStringLiteral("Error detected.\nFile: ") + site.Path("a.htm") +
                           "\nLine: 1; Column: "),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Preprocessing successfull")));
    QTest::keyClick(progress, Qt::Key_Escape);
    QVERIFY(WaitFor([&] { return !dialog.isVisible(); }));
    QCOMPARE(int(dialog.BatchResult()), int(BatchOutcome::Failed));
    // A failed page ends the batch: the second page is not processed, although nothing is wrong
    // with it.
    QVERIFY(!QFile::exists(site.Path("out/b.htm")));
}

void CGuiTest::NoMatchingFilesShowsMessage()
{
    CSite site;
    site.MakeOut();
    CMainDialog dialog(SettingsFor(site), false);
    QString text;
    // The box blocks the worker, and with it the batch, so the answer must be arranged before OK
    // is pressed.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        box->accept();
    });
    QVERIFY(RunThroughOk(dialog));
    QCOMPARE(text, QStringLiteral("There aren't any needed files in this directory"));
    QCOMPARE(int(dialog.BatchResult()), int(BatchOutcome::NoFiles));
    QVERIFY(LogOf(*dialog.ProgressDialog()).contains(QStringLiteral("Can't find files \"")));
}

void CGuiTest::ProgramStartsAtOnceAndExitsZero()
{
    CSite site;
    site.Add("a.htm", "<p>a</p>\r\n");
    site.Add("b.htm", "<p>b</p>");
    site.MakeOut();
    QProcess program;
    program.setProgram(QStringLiteral(VELLUMIX_GUI_BINARY));
    // The folder is given as plain "out", and the pages are then expected beside the sources,
    // whatever folder the program was started in.
    program.setArguments({QStringLiteral("-s"), site.Path("*.htm"), QStringLiteral("out")});
    program.start();
    // Nobody presses anything in the child process, so it has to start, run the batch and quit by
    // itself within the limit.
    QVERIFY(program.waitForFinished(kLongWaitMs));
    // Checked before the exit code, which has a meaning only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(ReadPage(site.Path("out/a.htm")), QByteArray("<p>a</p>"));
    QCOMPARE(ReadPage(site.Path("out/b.htm")), QByteArray("<p>b</p>"));
}

void CGuiTest::MainDialogDestroyedWhileBatchRuns()
{
    // As when the application quits under a running batch. The worker is held in its first
    // report (no event loop runs here) and reads the mask right after it: the dialog must stop
    // the worker before its settings go.
    CSite site;
    site.Add("a.htm", "<p>a</p>");
    site.MakeOut();
    auto* dialog = new CMainDialog(SettingsFor(site), false);
    // Called directly on a dialog that is not shown, so no event loop gets a chance to handle the
    // worker's first report.
    dialog->StartBatch();
    QVERIFY(dialog->ProgressDialog() != nullptr);
    delete dialog;  // returns once the worker has ended
    // Had the worker gone on after that report, it would have written this page.
    QVERIFY(!QFile::exists(site.Path("out/a.htm")));
}
