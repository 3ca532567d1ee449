// The credits window: the group that made the program, its members, and the
// help command. One instance at most; "&Close" discards it.
#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

namespace quarrix {

class FrmNfo : public QWidget {
    Q_OBJECT
public:
    // Loads the window unless it is loaded, then shows it modeless in front.
    static FrmNfo *showInstance();
    // The loaded window, or nullptr.
    static FrmNfo *instance();

    QGroupBox *frmPres = nullptr;
    QLabel *Label1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *cmdOk2 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLabel *Label3 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *cmdHelp = nullptr;
    QLabel *Image1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    FrmNfo();
    void cmdOk2_Click();
    void cmdHelp_Click();
};

} // namespace quarrix
