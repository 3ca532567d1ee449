// Modal message boxes and the single-line input dialog, behind an interface
// so that tests can answer them.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class QWidget;

namespace quarrix {

class Dialogs {
public:
    enum class Icon { None, Information, Warning, Critical };

    virtual ~Dialogs() = default;

    // Shows a modal message with a single OK button and waits until it closes.
    virtual void message(QWidget *parent, const QString &text, const QString &title, Icon icon = Icon::None) = 0;

    // Asks for one line of text; nullopt when the user cancels.
    virtual std::optional<QString> askText(QWidget *parent, const QString &prompt, const QString &title) = 0;

    struct PasswordAnswer {
        QString password;
        bool keepForRun = true; // try it on the other archives of the run
    };
    // Asks for an encrypted archive's password (echo off); nullopt when the
    // user cancels, or when closePrompts() closes the prompt. wrong: the
    // last password given for this archive did not open it; triesLeft: this
    // prompt's and those after it for the archive.
    virtual std::optional<PasswordAnswer> askPassword(QWidget *parent, const QString &archiveName, bool wrong,
                                                      int triesLeft) = 0;

    // Stop: nothing more of the run, as its Exit during a run, but the
    // program goes on to the run's end with its log.
    enum class ExistingChoice { Replace, ReplaceAll, Skip, SkipAll, KeepBoth, Stop };
    struct ExistingPrompt {
        QString name;   // of the file, as the archive names it
        QString folder; // where it exists
        qint64 existingSize = 0;
        QDateTime existingTime;
        qint64 newSize = 0;
        QDateTime newTime;
    };
    // Asks what to do with a file that exists already; nullopt when
    // closePrompts() closes the question.
    virtual std::optional<ExistingChoice> askExisting(QWidget *parent, const ExistingPrompt &prompt) = 0;

    // Closes an open password prompt or question as if cancelled (the run is ending).
    virtual void closePrompts() {}

    // The dialogs the program uses unless a test puts others in their place.
    static Dialogs &instance();
    static void setInstance(Dialogs *dialogs); // nullptr restores the real ones
};

// The platform's own dialogs: QMessageBox and QInputDialog.
class QtDialogs : public Dialogs {
public:
    void message(QWidget *parent, const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> askText(QWidget *parent, const QString &prompt, const QString &title) override;
    std::optional<PasswordAnswer> askPassword(QWidget *parent, const QString &archiveName, bool wrong,
                                              int triesLeft) override;
    std::optional<ExistingChoice> askExisting(QWidget *parent, const ExistingPrompt &prompt) override;
    void closePrompts() override;
};

} // namespace quarrix
