// The preferences window: a check box switches between a resting layout (the
// logo and "&Done") and a picker (folder and drive lists and "&Set Path"),
// which stores the default destination folder in Pref.dat.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quarrix {

class DirListBox;
class DriveListBox;

class FrmPref : public QWidget {
    Q_OBJECT
public:
    // Opening from the main window: load unless loaded, hide the main window,
    // show this one modeless.
    static FrmPref *open(QWidget *mainWindow);
    // Discards the window if it is loaded; PrefPath stays.
    static void unload();
    static FrmPref *instance();

    // The folder to store as the default; outlives every unload.
    static QString PrefPath;

    QGroupBox *frmPref = nullptr;
    QCheckBox *chkTurbo = nullptr;
    QCheckBox *chkDefault = nullptr;
    QPushButton *cmdSetPref = nullptr;
    QPushButton *cmdDone = nullptr;
    DirListBox *dirPref = nullptr;
    DriveListBox *drvPref = nullptr;
    QLabel *imgVantor = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit FrmPref(QWidget *mainWindow);
    void chkDefault_Click();
    void cmdSetPref_Click();
    void cmdDone_Click();
    void dirPref_Change();
    void drvPref_Change();
    bool Store_DestPreference();

    QPointer<QWidget> mainWindow_;
};

} // namespace quarrix
