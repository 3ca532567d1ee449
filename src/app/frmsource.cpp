/*
 * Builds the main window and its menus, keeps track of which controls are shown, and decides how
 * the window closes. The steps of a run share places: controls with the same rectangle are grouped
 * in stacks, and showing, hiding or querying a control goes through its stack when it has one.
 * Construction runs in a fixed order, as the menus hand their stored choices to the Zip component
 * made with the controls, and signals are connected after that. While a run is on, a request to
 * close or exit turns into a cancel, and the window stays until a later request finds no run.
 */
#include "app/frmsource.h"
#include "app/runsettings.h"

#include "app/batchrun.h"
#include "help/helpfilepath.h"
#include "platform/layout/formlayout.h"
#include "platform/layout/windowplacement.h"
#include "platform/widgets/dirlistbox.h"
#include "platform/widgets/drivelistbox.h"
#include "platform/widgets/elidedlabel.h"
#include "platform/widgets/loglist.h"
#include "prefs/frmpref.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>

namespace quarrix {

namespace {
const QString kCredit = QStringLiteral("J. Marrow");
} // namespace

// The order of the calls matters. createMenus() uses Zip, which createControls() makes, and
// connectHandlers() comes after both: were it earlier, setChecked() on the loaded choices would
// emit toggled and store them again.
FrmSource::FrmSource(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmSource"));
    setWindowTitle(QStringLiteral("Quarrix v1.01"));
    setWindowIcon(QIcon(QStringLiteral(":/images/quarrix.png")));
    // Fixed single border: minimize and close, no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    createControls();
    createMenus();
    setKeyboardOrder();
    connectHandlers();
    // The load: the help file beside the program (a build tree, a portable
    // copy), otherwise the installed one; in the language of the locale the
    // window's translations were chosen by (the default one, the system's).
    HelpFilePath = findHelpFile(QApplication::applicationDirPath(), QLocale());
    // The layout holds the window at its size hint, which follows from the client's fixed size and
    // the menu bar, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    dirDir->setFocus();
}

// Nothing is deleted by hand: the controls, Zip and batchRun_ have this window or its central
// widget as parent or ancestor, and Qt deletes children with their parent.
FrmSource::~FrmSource() = default;

void FrmSource::createControls() {
    auto *client = new QWidget(this);
    // The rectangles below must fit in this area. Label1 reaches furthest: 3840 + 1455 = 5295
    // across, of 5325, and 5040 + 255 = 5295 down, of 5340.
    client->setFixedSize(twips(5325), twips(5340));
    client->setFont(layoutFont(8.25));
    setCentralWidget(client);

    // Created from the bottom of the stacking order up, so that each control
    // lies above the ones made before it.
    lblProgress = makeLabel(client, "lblProgress", tr("Unzipping:"), {240, 1200, 2655, 375}, 12, true);
    lblSource = makeLabel(client, "lblSource", tr("Select the Directory to Unzip:"), {240, 1200, 4095, 375}, 12, true);
    lblDest = makeLabel(client, "lblDest", tr("Unzip to Which Folder?"), {240, 1200, 3855, 375}, 12, true);
    Zip = new ZipComponent(this);
    // Made after Zip because BatchRun takes the pointer in its constructor and keeps it for its
    // whole life.
    batchRun_ = new BatchRun(Zip, this);
    Image1 = makePicture(client, "Image1", QStringLiteral(":/images/badge.gif"), {3480, 720, 1500, 450});
    // Overlaps Image1 from 3480 to 3870 across and from 720 to 870 down; being made later, it lies
    // on top there.
    Image2 = makePicture(client, "Image2", QStringLiteral(":/images/banner.gif"), {120, 120, 3750, 750});
    Label1 = makeLabel(client, "Label1", tr("  Coded by %1").arg(kCredit), {3840, 5040, 1455, 255});

    cmdExtract = makeButton(client, "cmdExtract", tr("E&xtract"), {3960, 4440, 1215, 495});
    dirDir = new DirListBox(client);
    place(dirDir, "dirDir", {120, 1560, 5055, 2790});
    dirDir->setFont(layoutFont(9.75));
    cmdOk = makeButton(client, "cmdOk", tr("&Ok"), {3960, 4440, 1215, 495});
    dirDir2 = new DirListBox(client);
    place(dirDir2, "dirDir2", {120, 1560, 5055, 2790});
    dirDir2->setFont(layoutFont(9.75));
    List1 = new LogList(client);
    // Shorter than the folder lists it shares a place with: it ends at 1560 + 1815 = 3375, which
    // leaves room for the progress frame at 3480. The folder lists reach down to 4350 and would
    // collide with that frame.
    place(List1, "List1", {120, 1560, 5055, 1815});
    cmdExit = makeButton(client, "cmdExit", tr("E&xit"), {2520, 4440, 1215, 495});
    drvDrive = new DriveListBox(client);
    place(drvDrive, "drvDrive", {120, 4440, 2295, 315});
    cmdNfo = makeButton(client, "cmdNfo", tr("&NFO"), {120, 4920, 1215, 255});
    cmdMakeNew = makeButton(client, "cmdMakeNew", tr("New &Dir"), {2520, 4440, 1215, 495});
    cmdMakeNew->setToolTip(tr("Make a new directory"));

    frmProgress = new QGroupBox(tr("Progress"), client);
    place(frmProgress, "frmProgress", {120, 3480, 5055, 855});
    // As wide as the bar beneath it: the frame's room, where the 2535 twips
    // drawn for the caption would shorten most archive names.
    lblCurrentFile = new ElidedLabel(frmProgress);
    lblCurrentFile->setFont(layoutFont(8.25, true));
    lblCurrentFile->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Measured from the frame, its parent, not from the client: 240 + 4575 = 4815 stays inside the
    // frame's width of 5055.
    place(lblCurrentFile, "lblCurrentFile", {240, 240, 4575, 255});
    lblCurrentFile->setFullText(tr("Current File:"));
    prbCurrentFile = new QProgressBar(frmProgress);
    place(prbCurrentFile, "prbCurrentFile", {240, 480, 4575, 255});
    prbCurrentFile->setRange(0, 100);
    prbCurrentFile->setValue(0);
    prbCurrentFile->setTextVisible(false);

    cmdGotoDir = makeButton(client, "cmdGotoDir", tr("&Launch Explorer"), {3960, 4440, 1215, 495});
    cmdGotoDir->setToolTip(tr("End the program and launch the file manager."));
    drvDrv2 = new DriveListBox(client);
    place(drvDrv2, "drvDrv2", {120, 4440, 2295, 315});

    // The places that the steps share, top member first.
    rightButton_ = ControlStack({cmdGotoDir, cmdOk, cmdExtract});
    middleButton_ = ControlStack({cmdMakeNew, cmdExit});
    list_ = ControlStack({List1, dirDir2, dirDir});
    driveList_ = ControlStack({drvDrv2, drvDrive});
    heading_ = ControlStack({lblDest, lblSource, lblProgress});

    // The source step.
    for (QWidget *hidden : std::initializer_list<QWidget *>{drvDrv2, cmdGotoDir, frmProgress, cmdMakeNew, List1,
                                                            dirDir2, lblDest, lblProgress})
        hideControl(hidden);
    // cmdOk and cmdExtract share one rectangle and are both marked shown; cmdOk was made later, so
    // it covers the other. The list type is spelled out because the pointers are of different
    // classes and could not be deduced from the braces.
    for (QWidget *shown : std::initializer_list<QWidget *>{cmdNfo, drvDrive, cmdExit, cmdOk, dirDir, cmdExtract, Label1,
                                                           Image2, Image1, lblSource})
        showControl(shown);
}

void FrmSource::createMenus() {
    mnuFile = menuBar()->addMenu(tr("&File"));
    mnuPref = mnuFile->addAction(tr("&Preferences"));
    mnuEachFolder = mnuFile->addAction(tr("Each Archive in Its Own &Folder"));
    mnuEachFolder->setCheckable(true);
    mnuEachFolder->setChecked(loadEachFolderChoice());
    // Passed on by hand, here and for the three choices below, since no handler is connected yet;
    // without it the check mark and the engine could disagree until the user toggled the item.
    Zip->setOwnFolders(mnuEachFolder->isChecked());
    mnuKeepMacFiles = mnuFile->addAction(tr("&Keep macOS Metadata Files"));
    mnuKeepMacFiles->setCheckable(true);
    mnuKeepMacFiles->setChecked(loadKeepMacFilesChoice());
    Zip->setKeepMacMetadata(mnuKeepMacFiles->isChecked());
    mnuNested = mnuFile->addAction(tr("&Unpack Archives Inside Archives"));
    mnuNested->setCheckable(true);
    mnuNested->setChecked(loadNestedChoice());
    Zip->setNested(mnuNested->isChecked());
    mnuTrash = mnuFile->addAction(tr("Move Unpacked Archives to the &Trash"));
    mnuTrash->setCheckable(true);
    mnuTrash->setChecked(loadTrashChoice());
    Zip->setTrashArchives(mnuTrash->isChecked());
    Exit = mnuFile->addAction(tr("E&xit"));
    Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Exit->setShortcutContext(Qt::WindowShortcut);
    addAction(Exit); // a window command: prompts raised during a run offer it too
    mnuHelp = menuBar()->addMenu(tr("&Help"));
    mnuHelpContents = mnuHelp->addAction(tr("Help Contents"));
    mnuHelpContents->setShortcut(QKeySequence(Qt::Key_F1));
    mnuAbout = mnuHelp->addAction(tr("About Quarrix"));
}

void FrmSource::setKeyboardOrder() {
    const QWidget *order[] = {cmdExtract, dirDir, cmdOk,      dirDir2,    List1,  cmdExit,
                              drvDrive,   cmdNfo, cmdMakeNew, cmdGotoDir, drvDrv2};
    // Each call links a control to the one before it, so the 11 entries take 10 calls, starting at
    // index 1. Without this, Tab would follow the order of creation, which was chosen for
    // stacking.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, Image1, Image2, lblDest, lblSource, lblProgress,
                                                       lblCurrentFile, prbCurrentFile, frmProgress})
        w->setFocusPolicy(Qt::NoFocus);
}

void FrmSource::connectHandlers() {
    connect(drvDrive, &DriveListBox::driveChanged, this, &FrmSource::drvDrive_Change);
    connect(dirDir, &DirListBox::changed, this, &FrmSource::dirDir_Change);
    connect(drvDrv2, &DriveListBox::driveChanged, this, &FrmSource::drvDrv2_Change);
    connect(dirDir2, &DirListBox::changed, this, &FrmSource::dirDir2_Change);
    connect(cmdExit, &QPushButton::clicked, this, &FrmSource::cmdExit_Click);
    connect(Exit, &QAction::triggered, this, &FrmSource::Exit_Click);
    connect(cmdOk, &QPushButton::clicked, this, &FrmSource::cmdOk_Click);
    connect(cmdExtract, &QPushButton::clicked, this, &FrmSource::cmdExtract_Click);
    connect(cmdMakeNew, &QPushButton::clicked, this, &FrmSource::cmdMakeNew_Click);
    connect(cmdGotoDir, &QPushButton::clicked, this, &FrmSource::cmdGotoDir_Click);
    connect(Zip, &ZipComponent::progress, this, &FrmSource::Zip_Progress);
    connect(Zip, &ZipComponent::aboutToAsk, this, &FrmSource::Zip_AboutToAsk);
    connect(mnuPref, &QAction::triggered, this, &FrmSource::mnuPref_Click);
    // The checkable items use toggled, which carries the new state and also fires when code
    // changes the check mark; the plain commands use triggered.
    connect(mnuEachFolder, &QAction::toggled, this, &FrmSource::mnuEachFolder_Click);
    connect(mnuKeepMacFiles, &QAction::toggled, this, &FrmSource::mnuKeepMacFiles_Click);
    connect(mnuTrash, &QAction::toggled, this, &FrmSource::mnuTrash_Click);
    connect(mnuNested, &QAction::toggled, this, &FrmSource::mnuNested_Click);
    connect(mnuHelpContents, &QAction::triggered, this, &FrmSource::mnuHelpContents_Click);
    connect(cmdNfo, &QPushButton::clicked, this, &FrmSource::cmdNfo_Click);
    // Goes through the button, so both ways share one handler; click() does nothing while the
    // button is disabled.
    connect(mnuAbout, &QAction::triggered, this, [this] { cmdNfo->click(); });
}

// Returns the stack that holds the control, or null for one with a place of its own, such as
// cmdNfo. Callers must handle null.
ControlStack *FrmSource::stackOf(QWidget *control) {
    for (ControlStack *stack : {&rightButton_, &middleButton_, &list_, &driveList_, &heading_})
        if (stack->contains(control))
            return stack;
    return nullptr;
}

bool FrmSource::isShown(QWidget *control) const {
    // The cast is needed because stackOf() returns a pointer that can be written through; nothing
    // is changed here.
    if (ControlStack *stack = const_cast<FrmSource *>(this)->stackOf(control))
        return stack->isShown(control);
    // Asks for the control's own hidden flag. isVisible() would also be false whenever the window
    // itself is not on screen, as during construction.
    return !control->isHidden();
}

// Stacked controls must be switched here or in hideControl(); a direct setVisible() would go past
// the stack that isShown() asks.
void FrmSource::showControl(QWidget *control) {
    if (ControlStack *stack = stackOf(control))
        stack->setShown(control, true);
    else
        control->setVisible(true);
}

void FrmSource::hideControl(QWidget *control) {
    if (ControlStack *stack = stackOf(control))
        stack->setShown(control, false);
    else
        control->setVisible(false);
}

// "&Ok" is the default button; a plain window has none of its own.
void FrmSource::keyPressEvent(QKeyEvent *event) {
    if (!pressDefaultButton(this, event, cmdOk))
        QMainWindow::keyPressEvent(event);
}

void FrmSource::closeEvent(QCloseEvent *event) {
    if (running_) {
        // Stop the archive cleanly first; the run ends the program when the
        // engine has removed its partial files.
        event->ignore();
        // With running_ set this just requests the cancel and returns, so the ignored event leaves
        // the window open for the run to finish.
        endProgram();
        return;
    }
    QMainWindow::closeEvent(event);
}

void FrmSource::hideEvent(QHideEvent *event) {
    // Spontaneous hides come from the window system, for instance when minimizing, and leave the
    // remembered control alone. The pointer is a QPointer, so it turns null if that control is
    // deleted.
    if (!event->spontaneous())
        focusWhenHidden_ = focusWidget();
    QMainWindow::hideEvent(event);
}

void FrmSource::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // Back from Preferences: the control that had the focus has it again.
    if (focusWhenHidden_ && focusWhenHidden_->isVisibleTo(this))
        focusWhenHidden_->setFocus(Qt::OtherFocusReason);
    // Forgotten after one use, so that a later show does not pull the focus back to an old
    // control.
    focusWhenHidden_ = nullptr;
}

// During a run this does not end the program: it asks for the cancel, and must be called again
// once running_ is false.
void FrmSource::endProgram() {
    if (running_) {
        batchRun_->cancel();
        return;
    }
    // The preferences window would bring this one back when it is closed.
    FrmPref::unload();
    // running_ is false here, so closeEvent() lets this window close and does not call back into
    // endProgram().
    QApplication::closeAllWindows();
    // Asked for explicitly, so the end does not depend on Qt quitting by itself after the last
    // window closes.
    QApplication::quit();
}

} // namespace quarrix
