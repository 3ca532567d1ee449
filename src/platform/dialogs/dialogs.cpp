#include "platform/dialogs/dialogs.h"

#include "platform/dialogs/passworddialog.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace quarrix {

namespace {
Dialogs *g_override = nullptr;
QPointer<PasswordDialog> g_openPrompt;

QMessageBox::Icon toQt(Dialogs::Icon icon) {
    switch (icon) {
    case Dialogs::Icon::Information: return QMessageBox::Information;
    case Dialogs::Icon::Warning: return QMessageBox::Warning;
    case Dialogs::Icon::Critical: return QMessageBox::Critical;
    case Dialogs::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

Dialogs &Dialogs::instance() {
    static QtDialogs real;
    return g_override ? *g_override : real;
}

void Dialogs::setInstance(Dialogs *dialogs) { g_override = dialogs; }

void QtDialogs::message(QWidget *parent, const QString &text, const QString &title, Icon icon) {
    QMessageBox box(toQt(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

std::optional<QString> QtDialogs::askText(QWidget *parent, const QString &prompt, const QString &title) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, {}, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<Dialogs::PasswordAnswer> QtDialogs::askPassword(QWidget *parent, const QString &archiveName, bool wrong) {
    PasswordDialog dialog(parent, archiveName, wrong);
    // The window's own commands (Exit among them) stay at hand while it asks.
    if (parent)
        dialog.addActions(parent->window()->actions());
    g_openPrompt = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    g_openPrompt = nullptr;
    if (!accepted)
        return std::nullopt;
    PasswordAnswer answer{dialog.password(), dialog.keepForRun()};
    dialog.clearPassword();
    return answer;
}

void QtDialogs::closePrompts() {
    if (g_openPrompt)
        g_openPrompt->reject();
}

} // namespace quarrix
