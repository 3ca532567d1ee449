// The main window: its four steps (source, destination, extraction,
// finished) share places on one fixed-size window. The batch run (BatchRun)
// happens inside the Extract handler, which shows what the run says.
#pragma once

#include "platform/process/filebrowser.h"
#include "platform/widgets/controlstack.h"
#include "zip/zipcomponent.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace quarrix {

class BatchRun;
class DirListBox;
class DriveListBox;
class ElidedLabel;
class LogList;

class FrmSource : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmSource(QWidget *parent = nullptr);
    ~FrmSource() override;

    // Controls, top of the stacking order first.
    DriveListBox *drvDrv2 = nullptr;
    QPushButton *cmdGotoDir = nullptr;
    QGroupBox *frmProgress = nullptr;
    QProgressBar *prbCurrentFile = nullptr;
    ElidedLabel *lblCurrentFile = nullptr;
    QPushButton *cmdMakeNew = nullptr;
    QPushButton *cmdNfo = nullptr;
    DriveListBox *drvDrive = nullptr;
    QPushButton *cmdExit = nullptr;
    LogList *List1 = nullptr;
    DirListBox *dirDir2 = nullptr;
    QPushButton *cmdOk = nullptr;
    DirListBox *dirDir = nullptr;
    QPushButton *cmdExtract = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *Image1 = nullptr;
    ZipComponent *Zip = nullptr;
    QLabel *lblDest = nullptr;
    QLabel *lblSource = nullptr;
    QLabel *lblProgress = nullptr;

    QMenu *mnuFile = nullptr;
    QAction *mnuPref = nullptr;
    QAction *mnuEachFolder = nullptr;
    QAction *mnuKeepMacFiles = nullptr;
    QAction *mnuTrash = nullptr;
    QAction *mnuNested = nullptr;
    QAction *Exit = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *mnuHelpContents = nullptr;
    QAction *mnuAbout = nullptr;

    // Run state.
    QString SourcePath;
    QString DestPath;
    QString CurrentZip;
    QString ZipCount;

    // The window's model of what is shown: covered buttons count as shown.
    bool isShown(QWidget *control) const;
    void showControl(QWidget *control);
    void hideControl(QWidget *control);

    // True from the click on Extract until the completion message is closed.
    bool isRunning() const { return running_; }

    // The program's end: every window closes and the event loop quits. During
    // a run the archive being extracted is cancelled first.
    void endProgram();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Construction (frmsource.cpp).
    void createControls();
    void createMenus();
    void setKeyboardOrder();
    void connectHandlers();

    // Folder pickers and exits (frmsource_pickers.cpp).
    void drvDrive_Change();
    void dirDir_Change();
    void drvDrv2_Change();
    void dirDir2_Change();
    void cmdExit_Click();
    void Exit_Click();
    void mnuPref_Click();
    void mnuEachFolder_Click(bool checked);
    void mnuKeepMacFiles_Click(bool checked);
    void mnuTrash_Click(bool checked);
    void mnuNested_Click(bool checked);
    void mnuHelpContents_Click();
    void cmdNfo_Click();
    bool makeCurrentDirectory(const QString &folder, QString *error = nullptr);

    // The run (frmsource_run.cpp).
    void cmdOk_Click();
    void cmdExtract_Click();
    void GetZips();
    void Extract();
    void Zip1_Extracting();
    void scrollLogToBottomSoon();
    void Zip_Progress(const QString &entryName, qint64 entryBytesDone, qint64 entryBytesTotal, qint64 archiveBytesDone,
                      qint64 archiveBytesTotal, int percent);
    void Zip_AboutToAsk(int archivePercent);
    void finishRun();
    void cmdGotoDir_Click();
    void setCurrentFileCaption(const QString &text);

    // New destination folder (frmsource_newdir.cpp).
    void cmdMakeNew_Click();
    void Check_DestPreference();
    void openDestination(const QString &folder);

    ControlStack rightButton_;
    ControlStack middleButton_;
    ControlStack list_;
    ControlStack driveList_;
    ControlStack heading_;
    ControlStack *stackOf(QWidget *control);

    BatchRun *batchRun_ = nullptr;
    bool running_ = false;
    // The control that had the focus when the window was hidden (for
    // Preferences): Qt would give the focus to the next control when the
    // window comes back, since the one that had it was hidden with it.
    QPointer<QWidget> focusWhenHidden_;
    bool logScrollPending_ = false;
    QElapsedTimer runClock_; // from Extract to the completion message, for the run log
    FileBrowser fileBrowser_;
};

} // namespace quarrix
