// Main dialog: the batch settings (mask, destination folder, three filters) with browse buttons,
// OK to run one batch in the progress dialog, and the About entry. The batch itself is RunBatch.
#ifndef VELLUMIX_APP_GUI_MAIN_DIALOG_H
#define VELLUMIX_APP_GUI_MAIN_DIALOG_H

#include <QDialog>

#include "app/batch.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QShowEvent;
class CProgressDialog;

class CMainDialog : public QDialog {
    Q_OBJECT

public:
    // `settings` fills the controls; with `startAtOnce` the batch starts as soon as the dialog is
    // shown, as if OK had been pressed.
    CMainDialog(const CBatchSettings& settings, bool startAtOnce, QWidget* parent = nullptr);
    // Stops and waits for a batch still running (as when the application quits under it).
    ~CMainDialog() override;
    CMainDialog(const CMainDialog&) = delete;
    CMainDialog& operator=(const CMainDialog&) = delete;

    // Copies the controls into the settings (`saveAndValidate`) or the settings into the controls.
    void DoDataExchange(bool saveAndValidate);
    const CBatchSettings& Settings() const { return m_settings; }

    // True once a batch has ended; BatchResult() tells how (Failed when no worker could start).
    bool HasRunBatch() const { return m_hasRunBatch; }
    BatchOutcome BatchResult() const { return m_outcome; }
    // The progress dialog of the batch under way or ended, or null before OK.
    CProgressDialog* ProgressDialog() const { return m_progress; }

    void BrowseMask();
    void BrowseFolder();
    void StartBatch();
    void ShowAbout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FinishBatch(int result);

    CBatchSettings m_settings;  // also handed to the worker while a batch runs
    bool m_startAtOnce;
    bool m_startPosted = false;  // the start-at-once OK has been posted
    bool m_hasRunBatch = false;
    BatchOutcome m_outcome = BatchOutcome::Failed;
    CProgressDialog* m_progress = nullptr;  // child of this dialog, one per start

    QLineEdit* m_maskEdit;
    QPushButton* m_browseMaskButton;
    QLineEdit* m_folderEdit;
    QPushButton* m_browseFolderButton;
    QCheckBox* m_killCommentsBox;
    QCheckBox* m_killCRBox;
    QCheckBox* m_killSpacesBox;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QAction* m_aboutAction;
};

#endif  // VELLUMIX_APP_GUI_MAIN_DIALOG_H
