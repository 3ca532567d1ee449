// Dialogs that answer at once and remember what they were asked.
#pragma once

#include "platform/dialogs/dialogs.h"

#include <QList>
#include <QString>

#include <QStringList>
#include <functional>

namespace quarrix::test {

class FakeDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        QString title;
        Icon icon;
    };

    FakeDialogs() { Dialogs::setInstance(this); }
    ~FakeDialogs() override { Dialogs::setInstance(nullptr); }

    void message(QWidget *, const QString &text, const QString &title, Icon icon) override {
        messages.append({text, title, icon});
        if (onMessage)
            onMessage();
    }
    std::optional<QString> askText(QWidget *, const QString &prompt, const QString &title) override {
        prompts << prompt + QLatin1Char('|') + title;
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }

    std::optional<PasswordAnswer> askPassword(QWidget *, const QString &archiveName, bool wrong,
                                              int triesLeft) override {
        passwordPrompts << archiveName + (wrong ? QStringLiteral("|wrong") : QString());
        passwordTriesLeft << triesLeft;
        if (onPassword)
            onPassword();
        if (passwords.isEmpty())
            return std::nullopt;
        return passwords.takeFirst();
    }

    std::optional<ExistingChoice> askExisting(QWidget *, const ExistingPrompt &prompt) override {
        existingPrompts << prompt.name + QLatin1Char('|') + prompt.folder;
        if (onExisting)
            onExisting();
        if (existingChoices.isEmpty())
            return std::nullopt;
        return existingChoices.takeFirst();
    }

    QList<Message> messages;
    QStringList prompts;
    QList<std::optional<QString>> answers; // one per askText, in order
    std::function<void()> onMessage;
    QStringList passwordPrompts;                    // "name" or "name|wrong", one per askPassword
    QList<int> passwordTriesLeft;                   // one per askPassword
    QList<std::optional<PasswordAnswer>> passwords; // one per askPassword, in order
    std::function<void()> onPassword;
    QStringList existingPrompts; // "name|folder", one per askExisting
    QList<std::optional<ExistingChoice>> existingChoices;
    std::function<void()> onExisting;
};

} // namespace quarrix::test
