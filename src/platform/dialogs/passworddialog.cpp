#include "platform/dialogs/passworddialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quarrix {

namespace {

// A key this soon after the prompt appeared was typed before it did.
constexpr qint64 kTypeAheadMs = 200;

QString wrongText(int triesLeft) {
    if (triesLeft == 1)
        return PasswordDialog::tr("Wrong password (1 try left)");
    return PasswordDialog::tr("Wrong password (%1 tries left)").arg(triesLeft);
}

} // namespace

PasswordDialog::PasswordDialog(QWidget *parent, const QString &archiveName, bool wrong, int triesLeft)
    : QDialog(parent), prompt_(new QLabel(tr("Password for %1:").arg(archiveName), this)),
      wrong_(new QLabel(wrongText(triesLeft), this)), field_(new QLineEdit(this)),
      keep_(new QCheckBox(tr("Use this password for the other archives of this run"), this)),
      show_(new QCheckBox(tr("Show password"), this)) {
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
    field_->installEventFilter(this);
    keep_->setObjectName(QStringLiteral("chkKeepPassword"));
    keep_->setChecked(true);
    show_->setObjectName(QStringLiteral("chkShowPassword"));
    connect(show_, &QCheckBox::toggled, this,
            [this](bool on) { field_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrong_);
    layout->addWidget(prompt_);
    layout->addWidget(field_);
    layout->addWidget(show_);
    layout->addWidget(keep_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    field_->setFocus();
}

PasswordDialog::~PasswordDialog() { clearPassword(); }

void PasswordDialog::showEvent(QShowEvent *event) {
    shown_.start();
    QDialog::showEvent(event);
}

bool PasswordDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == field_ && event->type() == QEvent::KeyPress && !keyTaken_) {
        keyTaken_ = true;
        // The first key this soon was meant for the window the prompt came up over.
        if (shown_.isValid() && shown_.elapsed() < kTypeAheadMs)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString PasswordDialog::password() const { return field_->text(); }

bool PasswordDialog::keepForRun() const { return keep_->isChecked(); }

void PasswordDialog::clearPassword() { field_->clear(); }

} // namespace quarrix
