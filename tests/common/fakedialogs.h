// Dialogs that answer at once and remember what they were asked.
#pragma once

#include "platform/dialogs/dialogs.h"

#include <QList>
#include <QStringList>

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

    QList<Message> messages;
    QStringList prompts;
    QList<std::optional<QString>> answers; // one per askText, in order
    std::function<void()> onMessage;
};

} // namespace quarrix::test
