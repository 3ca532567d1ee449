// The prompt for an encrypted archive's password: echo off, OK and Cancel,
// and whether to try the password on the other archives of the run.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace quarrix {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // archiveName: the archive's file name. wrong: the last password given
    // for it did not open it.
    PasswordDialog(QWidget *parent, const QString &archiveName, bool wrong);
    ~PasswordDialog() override;

    QString password() const;
    bool keepForRun() const;
    // Empties the field, so that the text does not outlive the dialog.
    void clearPassword();

private:
    QLabel *prompt_;
    QLabel *wrong_;
    QLineEdit *field_;
    QCheckBox *keep_;
};

} // namespace quarrix
