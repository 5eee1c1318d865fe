// Qt Test cases of the desktop program: command line, main dialog, About box, progress dialog
// and whole batches through the real engine, all on the offscreen platform.
#ifndef VELLUMIX_APP_GUI_GUI_TEST_H
#define VELLUMIX_APP_GUI_GUI_TEST_H

#include <QObject>

// Holds its test cases as private slots, which Qt Test finds through the meta-object and runs in
// the order they are declared. A slot whose name ends in _data fills a table, and the slot of the
// same name without that ending then runs once for each row. The cases start with command line
// handling, go on to the two dialogs on their own and end with batches run from start to finish.
class CGuiTest : public QObject {
    Q_OBJECT

private slots:
    // The name alone ties a table to its case, so the two slots have to be renamed together.
    void ParsesCommandLine_data();
    void ParsesCommandLine();
    void JoinsArgumentsForTheParser_data();
    void JoinsArgumentsForTheParser();

    void MainDialogShowsDefaults();
    void MainDialogKeepsControlOrder();
    void MainDialogExchangesData_data();
    void MainDialogExchangesData();
    void MainDialogKeepsBytesOfUneditedNames();
    void BrowseMaskTakesChosenFile();
    void BrowseFolderTakesChosenFolder();
    void CancelClosesMainDialogWithoutBatch();
    void AboutBoxShowsNameAndVersion();
    void AboutEntryInContextMenuAndOnF1();

    void ProgressDialogShowsWorkerReportsInOrder();
    void ProgressDialogForwardsOnlyVisibleSteps_data();
    void ProgressDialogForwardsOnlyVisibleSteps();
    void ProgressDialogNamesTheNextShownPosition_data();
    void ProgressDialogNamesTheNextShownPosition();
    void CancelSignalsWorkerButKeepsDialogOpen_data();
    void CancelSignalsWorkerButKeepsDialogOpen();
    void ProgressDialogShowsErrorBox();
    void ErrorInLogIsScrolledIntoView_data();
    void ErrorInLogIsScrolledIntoView();
    void ProgressDialogClosesWhenWorkerCannotStart();
    void ProgressDialogDestroyedWhileWorkerRuns();

    void OkRunsBatchToTheEnd();
    void UntickedFilterIsOffForTheBatch();
    void StartAtOnceRunsWithoutClick();
    void CancelStopsBatchAfterCurrentFile();
    void EngineErrorKeepsDialogOpenUntilCancel();
    void NoMatchingFilesShowsMessage();
    void ProgramStartsAtOnceAndExitsZero();
    void MainDialogDestroyedWhileBatchRuns();
};

#endif  // VELLUMIX_APP_GUI_GUI_TEST_H
