#include "platform/dialogs/passworddialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quarrix {

PasswordDialog::PasswordDialog(QWidget *parent, const QString &archiveName, bool wrong)
    : QDialog(parent), prompt_(new QLabel(tr("Password for %1:").arg(archiveName), this)),
      wrong_(new QLabel(tr("Wrong password"), this)), field_(new QLineEdit(this)),
      keep_(new QCheckBox(tr("Use this password for the other archives of this run"), this)) {
    setObjectName(QStringLiteral("dlgPassword"));
    setWindowTitle(tr("Password"));
    setModal(true);
    prompt_->setTextFormat(Qt::PlainText); // an archive's name is not markup
    prompt_->setBuddy(field_);
    wrong_->setVisible(wrong);
    QFont bold = wrong_->font();
    bold.setBold(true);
    wrong_->setFont(bold);
    field_->setObjectName(QStringLiteral("txtPassword"));
    field_->setEchoMode(QLineEdit::Password);
    // Kept out of the clipboard and of input methods' memory.
    field_->setContextMenuPolicy(Qt::NoContextMenu);
    field_->setAttribute(Qt::WA_InputMethodEnabled, false);
    keep_->setObjectName(QStringLiteral("chkKeepPassword"));
    keep_->setChecked(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrong_);
    layout->addWidget(prompt_);
    layout->addWidget(field_);
    layout->addWidget(keep_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    field_->setFocus();
}

PasswordDialog::~PasswordDialog() { clearPassword(); }

QString PasswordDialog::password() const { return field_->text(); }

bool PasswordDialog::keepForRun() const { return keep_->isChecked(); }

void PasswordDialog::clearPassword() { field_->clear(); }

} // namespace quarrix
