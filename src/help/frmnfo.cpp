#include "help/frmnfo.h"

#include "help/helpcommand.h"
#include "platform/layout/formlayout.h"
#include "platform/layout/windowplacement.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace quarrix {

namespace {
QPointer<FrmNfo> g_instance;

QGroupBox *makeFrame(QWidget *parent, const char *name, const QString &title, const TwipsRect &rect) {
    auto *frame = new QGroupBox(title, parent);
    place(frame, name, rect);
    return frame;
}
} // namespace

FrmNfo *FrmNfo::instance() { return g_instance; }

FrmNfo *FrmNfo::showInstance() {
    if (!g_instance) {
        g_instance = new FrmNfo;
        centreOnScreen(g_instance);
    }
    g_instance->show();
    g_instance->raise();
    g_instance->activateWindow();
    return g_instance;
}

FrmNfo::FrmNfo() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("frmNfo"));
    setAttribute(Qt::WA_DeleteOnClose); // closing unloads it
    setWindowTitle(QStringLiteral("Vantor"));
    setWindowIcon(QIcon(QStringLiteral(":/images/globe.png")));
    // Sizable, with minimize and close but no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(layoutFont(8.25));
    resize(twips(4770), twips(4275));

    // Bottom of the stacking order first; nothing overlaps but the logo's
    // transparent top.
    Image1 = makePicture(this, "Image1", QStringLiteral(":/images/logo.gif"), {0, -120, 2625, 1575});
    frmPres = makeFrame(this, "frmPres", tr("Presidents"), {120, 1680, 2175, 735});
    Label1 = makeLabel(frmPres, "Label1", QStringLiteral("Kade, Morrow"), {120, 240, 1935, 255}, 12);
    Frame1 = makeFrame(this, "Frame1", tr("Seniors"), {120, 2520, 4575, 1095});
    Label2 = makeLabel(Frame1, "Label2", QStringLiteral("Pike   Vell   Oren   Tamsin   Jory\nWren   Cato   Liss"),
                       {120, 240, 4335, 615}, 12);
    cmdOk2 = makeButton(this, "cmdOk2", tr("&Close"), {3480, 3720, 1215, 495});
    Frame2 = makeFrame(this, "Frame2", QString(), {2640, 0, 2055, 1455});
    Label3 = makeLabel(Frame2, "Label3",
                       QStringLiteral("Quarrix v1.01\nvantor@example.org\nwww.vantor.example\n#vantor on ExNet"),
                       {120, 240, 1815, 1095});
    Label3->setWordWrap(true);
    Frame3 = makeFrame(this, "Frame3", tr("Vice Presidents"), {2400, 1680, 2295, 735});
    Label4 = makeLabel(Frame3, "Label4", QStringLiteral("Ilsa, Brandt"), {120, 240, 1935, 255}, 12);
    cmdHelp = makeButton(this, "cmdHelp", tr("&Help"), {120, 3720, 1215, 495});
    Image1->lower();

    setTabOrder(cmdOk2, cmdHelp);
    connect(cmdOk2, &QPushButton::clicked, this, &FrmNfo::cmdOk2_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &FrmNfo::cmdHelp_Click);
    cmdOk2->setFocus();
}

// Enter presses the focused button; the window has no default button.
void FrmNfo::keyPressEvent(QKeyEvent *event) {
    if (!pressDefaultButton(this, event, nullptr))
        QWidget::keyPressEvent(event);
}

void FrmNfo::cmdOk2_Click() { close(); }

void FrmNfo::cmdHelp_Click() { runHelpCommand(this); }

} // namespace quarrix
