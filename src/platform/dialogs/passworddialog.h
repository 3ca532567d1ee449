// The prompt for an encrypted archive's password: echo off (on with "Show
// password"), OK and Cancel, and whether to try the password on the other
// archives of the run. A first key pressed within 200 ms of its appearing
// is not taken: it was meant for the window the prompt came up over.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace quarrix {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // archiveName: the archive's file name. wrong: the last password given
    // for it did not open it; triesLeft: this prompt's and those after it.
    PasswordDialog(QWidget *parent, const QString &archiveName, bool wrong, int triesLeft);
    ~PasswordDialog() override;

    QString password() const;
    bool keepForRun() const;
    // Empties the field, so that the text does not outlive the dialog.
    void clearPassword();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *prompt_;
    QLabel *wrong_;
    QLineEdit *field_;
    QCheckBox *keep_;
    QCheckBox *show_;
    QElapsedTimer shown_;
    bool keyTaken_ = false; // the field has seen its first key
};

} // namespace quarrix
