/*
 * Shows the program's modal questions through Qt and returns the answers as plain values, with an
 * empty optional when the user gives none. Callers reach it through Dialogs::instance, which can
 * be pointed at another implementation. The password prompt and the existing-file question
 * register themselves in g_openPrompt while they run, so that closePrompts can end them from
 * inside their event loop.
 */
#include "platform/dialogs/dialogs.h"

#include "platform/dialogs/existingtext.h"
#include "platform/dialogs/passworddialog.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace quarrix {

namespace {
// Not owned: whoever sets it must keep the object alive until it is replaced or reset to null.
Dialogs *g_override = nullptr;
QPointer<QDialog> g_openPrompt; // the password prompt or existing-file question that is up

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

// The Qt implementation is built on the first call and used whenever no override is set, so
// setInstance(nullptr) brings it back.
Dialogs &Dialogs::instance() {
    static QtDialogs real;
    return g_override ? *g_override : real;
}

void Dialogs::setInstance(Dialogs *dialogs) { g_override = dialogs; }

void QtDialogs::message(QWidget *parent, const QString &text, const QString &title, Icon icon) {
    QMessageBox box(toQt(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

// Cancel gives an empty optional, while OK on an empty field gives an empty string; callers can
// tell the two apart.
std::optional<QString> QtDialogs::askText(QWidget *parent, const QString &prompt, const QString &title) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, {}, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<Dialogs::PasswordAnswer> QtDialogs::askPassword(QWidget *parent, const QString &archiveName, bool wrong,
                                                              int triesLeft) {
    PasswordDialog dialog(parent, archiveName, wrong, triesLeft);
    // The window's own commands (Exit among them) stay at hand while it asks.
    if (parent)
        dialog.addActions(parent->window()->actions());
    // exec runs its own event loop, during which closePrompts may be called; the pointer is
    // cleared as soon as the loop ends.
    g_openPrompt = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    g_openPrompt = nullptr;
    if (!accepted)
        return std::nullopt;
    // The password is copied out before the dialog's own field is cleared.
    PasswordAnswer answer{dialog.password(), dialog.keepForRun()};
    dialog.clearPassword();
    return answer;
}

std::optional<Dialogs::ExistingChoice> QtDialogs::askExisting(QWidget *parent, const ExistingPrompt &prompt) {
    // Both names go into one arg call, which replaces the markers in a single pass. A file called
    // %2.txt therefore keeps its name and does not have the folder inserted.
    QMessageBox box(
        QMessageBox::Question, QCoreApplication::translate("quarrix::QtDialogs", "File Exists"),
        QCoreApplication::translate("quarrix::QtDialogs", "%1 already exists in %2.").arg(prompt.name, prompt.folder),
        QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("msgExisting"));
    box.setTextFormat(Qt::PlainText); // names are not markup
    box.setInformativeText(existingFilesText(prompt, QLocale()));
    // The order matters: the default button below is picked by position. The texts are only marked
    // for translation here and translated when the buttons are added.
    const std::pair<const char *, ExistingChoice> buttons[] = {
        {QT_TRANSLATE_NOOP("quarrix::QtDialogs", "&Replace"), ExistingChoice::Replace},
        {QT_TRANSLATE_NOOP("quarrix::QtDialogs", "Replace &All"), ExistingChoice::ReplaceAll},
        {QT_TRANSLATE_NOOP("quarrix::QtDialogs", "&Skip"), ExistingChoice::Skip},
        {QT_TRANSLATE_NOOP("quarrix::QtDialogs", "S&kip All"), ExistingChoice::SkipAll},
        {QT_TRANSLATE_NOOP("quarrix::QtDialogs", "Keep &Both"), ExistingChoice::KeepBoth},
    };
    QList<std::pair<QAbstractButton *, ExistingChoice>> choices;
    // The five buttons share one role, so the answer is found by comparing button pointers, not by
    // the result of exec.
    for (const auto &[text, choice] : buttons)
        choices.append(
            {box.addButton(QCoreApplication::translate("quarrix::QtDialogs", text), QMessageBox::AcceptRole), choice});
    // Position 2 is the third row of the table, Skip. A row inserted before it would change what
    // Enter does.
    box.setDefaultButton(qobject_cast<QPushButton *>(choices.at(2).first)); // Skip: Enter loses nothing
    // Stop ends the run as Exit does, but not the program: the log stays.
    // Escape, like closing the question, asks for it.
    QPushButton *stop =
        box.addButton(QCoreApplication::translate("quarrix::QtDialogs", "S&top"), QMessageBox::RejectRole);
    stop->setObjectName(QStringLiteral("cmdStop"));
    stop->setToolTip(
        QCoreApplication::translate("quarrix::QtDialogs",
                                    "End the run here: no further file or archive is unpacked, no file is left "
                                    "half-written, and the window stays open with the run's log."));
    choices.append({stop, ExistingChoice::Stop});
    box.setEscapeButton(stop);
    if (parent)
        box.addActions(parent->window()->actions());
    g_openPrompt = &box;
    box.exec();
    g_openPrompt = nullptr;
    // When closePrompts ended the box, no button was clicked, so the loop finds nothing and the
    // result is empty, which differs from Stop.
    for (const auto &[button, choice] : choices)
        if (box.clickedButton() == button)
            return choice;
    return std::nullopt;
}

// Rejecting makes the waiting exec return, and the caller gets an empty optional. Plain messages
// and text questions do not register, so they stay open; with no prompt up, this does nothing.
void QtDialogs::closePrompts() {
    if (g_openPrompt)
        g_openPrompt->reject();
}

} // namespace quarrix
