// Modal message boxes and the single-line input dialog, behind an interface
// so that tests can answer them.
#pragma once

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

    // The dialogs the program uses unless a test puts others in their place.
    static Dialogs &instance();
    static void setInstance(Dialogs *dialogs); // nullptr restores the real ones
};

// The platform's own dialogs: QMessageBox and QInputDialog.
class QtDialogs : public Dialogs {
public:
    void message(QWidget *parent, const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> askText(QWidget *parent, const QString &prompt, const QString &title) override;
};

} // namespace quarrix
