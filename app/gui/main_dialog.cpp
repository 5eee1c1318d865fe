// Main dialog: builds its controls, exchanges them with the settings and starts the batch.
// The progress window and the batch driver do the work; this file only wires them up.
#include "app/gui/main_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/gui/about_dialog.h"
#include "app/gui/app_icon.h"
#include "app/gui/progress_dialog.h"

namespace {

// Keeps the batch settings as bytes and shows them in the controls as text, converting between the
// two at each exchange. Each browse handler reads the controls, changes one setting and writes all
// of them back. Starting a batch reads the controls a last time and opens a progress dialog, whose
// worker thread uses the same settings object until it ends. The end of that dialog sets the
// outcome and closes this one, so a dialog runs at most one batch.
QString FromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

// The edit's text as bytes; an unedited name keeps its bytes even when they are not valid UTF-8.
void ReadPath(const QLineEdit& edit, std::string& path)
{
    // A byte that cannot be decoded turns into a replacement character, and encoding that again
    // would name a different file. Comparing in decoded form detects that nothing was typed and
    // leaves the stored bytes alone.
    if (edit.text() != FromPath(path)) path = ToPath(edit.text());
}

// The row has no parent yet; it gets its owner when the caller adds it to the dialog's layout.
QHBoxLayout* LabelRow(QLabel* label, QPushButton* button)
{
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch();
    row->addWidget(button);
    return row;
}

}  // namespace

CMainDialog::CMainDialog(const CBatchSettings& settings, bool startAtOnce, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_startAtOnce(startAtOnce),
      m_maskEdit(new QLineEdit(this)),
      m_browseMaskButton(new QPushButton(QStringLiteral("Browse"), this)),
      m_folderEdit(new QLineEdit(this)),
      m_browseFolderButton(new QPushButton(QStringLiteral("Browse"), this)),
      m_killCommentsBox(new QCheckBox(QStringLiteral("Kill comments"), this)),
      m_killCRBox(new QCheckBox(QStringLiteral("Kill CR"), this)),
      m_killSpacesBox(new QCheckBox(QStringLiteral("Kill spaces"), this)),
      m_okButton(new QPushButton(QStringLiteral("OK"), this)),
      m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      m_aboutAction(new QAction(QStringLiteral("&About Vellumix..."), this))
{
    setWindowTitle(QStringLiteral("Vellumix"));
    setWindowIcon(AppIcon());
    // Object names are what findChild looks up at run time, so a changed name fails there and not
    // when compiling.
    m_maskEdit->setObjectName(QStringLiteral("mask"));
    m_browseMaskButton->setObjectName(QStringLiteral("browseMask"));
    m_folderEdit->setObjectName(QStringLiteral("folder"));
    m_browseFolderButton->setObjectName(QStringLiteral("browseFolder"));
    m_killCommentsBox->setObjectName(QStringLiteral("killComments"));
    m_killCRBox->setObjectName(QStringLiteral("killCR"));
    m_killSpacesBox->setObjectName(QStringLiteral("killSpaces"));
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_okButton->setDefault(true);
    m_okButton->setAutoDefault(true);
    m_maskEdit->setMinimumWidth(fontMetrics().averageCharWidth() * 60);

    auto* maskLabel = new QLabel(QStringLiteral("Source files mask:"), this);
    auto* folderLabel = new QLabel(QStringLiteral("Destination folder:"), this);
    maskLabel->setBuddy(m_maskEdit);
    folderLabel->setBuddy(m_folderEdit);

    auto* filters = new QHBoxLayout;
    filters->addWidget(m_killCommentsBox);
    filters->addWidget(m_killCRBox);
    filters->addWidget(m_killSpacesBox);
    filters->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_okButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(LabelRow(maskLabel, m_browseMaskButton));
    layout->addWidget(m_maskEdit);
    layout->addLayout(LabelRow(folderLabel, m_browseFolderButton));
    layout->addWidget(m_folderEdit);
    layout->addLayout(filters);
    layout->addStretch();
    layout->addLayout(buttons);

    // Each call links one pair of the chain; a new control has to be put between two neighbours by
    // replacing their call with two.
    setTabOrder(m_maskEdit, m_browseMaskButton);
    setTabOrder(m_browseMaskButton, m_folderEdit);
    setTabOrder(m_folderEdit, m_browseFolderButton);
    setTabOrder(m_browseFolderButton, m_killCommentsBox);
    setTabOrder(m_killCommentsBox, m_killCRBox);
    setTabOrder(m_killCRBox, m_killSpacesBox);
    setTabOrder(m_killSpacesBox, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);

    // No window menu on most Linux desktops: the About entry sits in the context menu and on F1.
    m_aboutAction->setObjectName(QStringLiteral("about"));
    m_aboutAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_aboutAction->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the dialog serves both ways in: the context menu lists the widget's
    // actions, and the shortcut works only for an action that belongs to a widget.
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(m_browseMaskButton, &QPushButton::clicked, this, &CMainDialog::BrowseMask);
    connect(m_browseFolderButton, &QPushButton::clicked, this, &CMainDialog::BrowseFolder);
    connect(m_okButton, &QPushButton::clicked, this, &CMainDialog::StartBatch);
    connect(m_cancelButton, &QPushButton::clicked, this, &CMainDialog::reject);
    connect(m_aboutAction, &QAction::triggered, this, &CMainDialog::ShowAbout);

    DoDataExchange(false);
}

CMainDialog::~CMainDialog()
{
    // The worker reads m_settings: end it now, not among the children after the members are gone.
    delete m_progress;
}

// Writing to the controls overwrites whatever was typed since the last read, so handlers that
// change a setting read first. Neither direction is meant for the time a worker is using the
// settings.
void CMainDialog::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        ReadPath(*m_maskEdit, m_settings.m_mask);
        ReadPath(*m_folderEdit, m_settings.m_destFolder);
        m_settings.m_killCR = m_killCRBox->isChecked();
        m_settings.m_killComments = m_killCommentsBox->isChecked();
        m_settings.m_killSpaces = m_killSpacesBox->isChecked();
    } else {
        m_maskEdit->setText(FromPath(m_settings.m_mask));
        m_folderEdit->setText(FromPath(m_settings.m_destFolder));
        m_killCRBox->setChecked(m_settings.m_killCR);
        m_killCommentsBox->setChecked(m_settings.m_killComments);
        m_killSpacesBox->setChecked(m_settings.m_killSpaces);
    }
}

void CMainDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden, so the flag limits the
    // automatic start to the first time. The zero timer lets this show event finish before the
    // progress dialog opens on top.
    if (m_startAtOnce && !m_startPosted) {
        m_startPosted = true;
        QTimer::singleShot(0, this, &CMainDialog::StartBatch);
    }
}

void CMainDialog::BrowseMask()
{
    // Takes in edits made to the other controls too; without this the write-back at the end would
    // undo them.
    DoDataExchange(true);
    // "*" rather than "*.*": on Linux "*.*" would hide every name without a dot.
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Source files"), FromPath(m_settings.m_mask),
        QStringLiteral("All Files (*);;Hypertext (*.htm *.html)"));
    if (chosen.isEmpty()) return;
    // The chosen file replaces the whole mask, so a wildcard entered before is gone and the batch
    // gets a single absolute path.
    m_settings.m_mask = ToPath(QFileInfo(chosen).absoluteFilePath());
    DoDataExchange(false);
}

void CMainDialog::BrowseFolder()
{
    DoDataExchange(true);
    // A relative folder is taken relative to the sources, so start the chooser there.
    const QString mask = FromPath(m_settings.m_mask);
    const QDir sources = mask.isEmpty() ? QDir::current() : QFileInfo(mask).absoluteDir();
    QString start = sources.absoluteFilePath(FromPath(m_settings.m_destFolder));
    if (!QFileInfo(start).isDir()) start = sources.absolutePath();
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Destination folder"), start);
    if (chosen.isEmpty()) return;
    m_settings.m_destFolder = ToPath(QDir(chosen).absolutePath());
    DoDataExchange(false);
}

void CMainDialog::StartBatch()
{
    // The pointer is not reset when a batch ends, so it also blocks a click on OK that meets the
    // posted automatic start.
    if (m_progress != nullptr) return;  // one start runs one batch
    DoDataExchange(true);
    // The function captures this dialog, not a copy of the settings, so the dialog must outlive
    // the worker. The outcome travels as an int and is cast back when the batch finishes.
    m_progress = new CProgressDialog(
        [this](CProgressSink& progress, CMessageSink& messages) {
            return static_cast<int>(RunBatch(progress, messages, m_settings));
        },
        QStringLiteral("Operation list:"), QStringLiteral("Processing files..."), this);
    connect(m_progress, &QDialog::finished, this, &CMainDialog::FinishBatch);
    // Returns at once and makes the progress dialog window-modal, which keeps the user from
    // editing these controls while the worker runs.
    m_progress->open();
}

void CMainDialog::FinishBatch(int result)
{
    m_hasRunBatch = true;
    // Accepted comes only after the worker has been joined, so its result is complete by then.
    // When no thread could be started the dialog ends with -1, and the outcome is Failed without
    // looking at the result.
    m_outcome = result == QDialog::Accepted ? static_cast<BatchOutcome>(m_progress->WorkerResult())
                                            : BatchOutcome::Failed;
    DoDataExchange(false);  // the folder may have gained its trailing '/'
    // Closes the main dialog after a failed batch as well; callers tell the cases apart by
    // BatchResult().
    accept();
}

void CMainDialog::ShowAbout()
{
    CAboutDialog about(this);
    about.exec();
}
