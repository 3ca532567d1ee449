#include "prefs/frmpref.h"

#include "platform/dialogs/dialogs.h"
#include "platform/layout/formlayout.h"
#include "platform/layout/windowplacement.h"
#include "platform/widgets/dirlistbox.h"
#include "platform/widgets/drivelistbox.h"
#include "prefs/destpreference.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace quarrix {

QString FrmPref::PrefPath;

namespace {
QPointer<FrmPref> g_instance;
} // namespace

FrmPref *FrmPref::instance() { return g_instance; }

FrmPref *FrmPref::open(QWidget *mainWindow) {
    if (!g_instance) {
        g_instance = new FrmPref(mainWindow);
        centreOnScreen(g_instance);
    }
    if (mainWindow)
        mainWindow->hide();
    g_instance->show();
    g_instance->raise();
    g_instance->activateWindow();
    return g_instance;
}

void FrmPref::unload() { delete g_instance.data(); }

FrmPref::FrmPref(QWidget *mainWindow) : QWidget(nullptr, Qt::Window), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("frmPref"));
    setWindowTitle(tr("Set Preferences"));
    setWindowIcon(QIcon(QStringLiteral(":/images/hand.png")));
    // Fixed single border, no minimize and no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFont(layoutFont(8.25));
    setFixedSize(twips(4800), twips(3240));

    // The frame lies beneath the window's own controls that share its area.
    frmPref = new QGroupBox(tr("Preferences"), this);
    place(frmPref, "frmPrefFrame", {120, 0, 4575, 3135});
    imgVantor = makePicture(frmPref, "imgVantor", QStringLiteral(":/images/logo.gif"), {240, 1200, 2625, 1575});
    imgVantor->setScaledContents(true);
    dirPref = new DirListBox(frmPref);
    place(dirPref, "dirPref", {240, 1200, 4095, 990});
    drvPref = new DriveListBox(frmPref);
    place(drvPref, "drvPref", {240, 2280, 4095, 315});
    cmdDone = makeButton(frmPref, "cmdDone", tr("&Done"), {3120, 2760, 1215, 255});

    chkTurbo = new QCheckBox(tr("Turbo Mode"), this);
    place(chkTurbo, "chkTurbo", {360, 360, 3975, 375});
    chkTurbo->setToolTip(tr("Turbo Mode"));
    chkTurbo->setTristate(true);
    chkTurbo->setCheckState(Qt::PartiallyChecked);
    chkTurbo->setEnabled(false);
    chkDefault = new QCheckBox(tr("Specify the Default \"Unzip To\" Directory"), this);
    place(chkDefault, "chkDefault", {360, 720, 3975, 375});
    chkDefault->setToolTip(tr("Select this box to specify the default directory for ripping zips to."));
    cmdSetPref = makeButton(this, "cmdSetPref", tr("&Set Path"), {3240, 2760, 1215, 255});

    // The resting layout.
    dirPref->hide();
    drvPref->hide();
    cmdSetPref->hide();

    setTabOrder(dirPref, drvPref);
    setTabOrder(drvPref, cmdDone);
    setTabOrder(cmdDone, cmdSetPref);
    setTabOrder(cmdSetPref, chkDefault);
    setTabOrder(chkDefault, chkTurbo);

    connect(chkDefault, &QCheckBox::clicked, this, &FrmPref::chkDefault_Click);
    connect(cmdSetPref, &QPushButton::clicked, this, &FrmPref::cmdSetPref_Click);
    connect(cmdDone, &QPushButton::clicked, this, &FrmPref::cmdDone_Click);
    connect(dirPref, &DirListBox::changed, this, &FrmPref::dirPref_Change);
    connect(drvPref, &DriveListBox::driveChanged, this, &FrmPref::drvPref_Change);
    cmdDone->setFocus();
    // A new window shows the current directory, and "&Set Path" stores what
    // the user sees, not a folder shown by a window discarded before.
    PrefPath = dirPref->path();
}

void FrmPref::chkDefault_Click() {
    if (chkDefault->isChecked()) {
        imgVantor->hide();
        dirPref->show();
        drvPref->show();
        cmdDone->hide();
        cmdSetPref->show();
    } else {
        dirPref->hide();
        drvPref->hide();
        imgVantor->show();
        cmdSetPref->hide();
        cmdDone->show();
    }
}

void FrmPref::cmdSetPref_Click() {
    if (!Store_DestPreference())
        return; // told; "&Set Path" stays so the user can try again
    cmdSetPref->hide();
    cmdDone->show();
}

bool FrmPref::Store_DestPreference() {
    if (PrefPath.isEmpty())
        PrefPath = dirPref->path();
    const QString file = destPreferencePath();
    QString error;
    if (storeDestPreference(file, PrefPath, &error))
        return true;
    Dialogs::instance().message(this,
                                tr("The default folder could not be stored in %1.\n%2\n\n"
                                   "The default stored before, if any, is kept.")
                                    .arg(file, error),
                                tr("Set Preferences"), Dialogs::Icon::Warning);
    return false;
}

void FrmPref::cmdDone_Click() {
    if (mainWindow_)
        mainWindow_->show();
    hide();
}

void FrmPref::dirPref_Change() { PrefPath = dirPref->path(); }

void FrmPref::drvPref_Change() {
    if (!dirPref->setPath(drvPref->drive())) {
        Dialogs::instance().message(
            this, tr("The drive %1 cannot be read. The folder list stays where it was.").arg(drvPref->drive()),
            tr("Set Preferences"), Dialogs::Icon::Warning);
        drvPref->showDriveOf(dirPref->path());
    }
}

// "&Set Path" is the default button while it is shown.
void FrmPref::keyPressEvent(QKeyEvent *event) {
    if (!pressDefaultButton(this, event, cmdSetPref))
        QWidget::keyPressEvent(event);
}

// Closing through the frame unloads the window and brings the main window
// back first, so the program never sits with no window on the screen.
void FrmPref::closeEvent(QCloseEvent *event) {
    if (mainWindow_)
        mainWindow_->show();
    event->accept();
    deleteLater();
}

} // namespace quarrix
