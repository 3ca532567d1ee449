// The help viewer: a modeless window, owned by the window that asked, that
// shows the contents topic of the program's help file (an HTML document).
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <stdexcept>

class QTextBrowser;

namespace quarrix {

// A failure of the viewer itself (it could not be created or called), as
// opposed to a help file it could not show, which it tells in its window.
struct HelpViewerFailure : std::runtime_error {
    HelpViewerFailure(int failureNumber, const QString &description)
        : std::runtime_error(description.toStdString()), number(failureNumber) {}
    int number;
};

// The platform interface the help command calls; tests put a failing one in.
class HelpViewerService {
public:
    virtual ~HelpViewerService() = default;
    // Shows the contents topic of helpFile (in the file's encoding) in a help
    // window owned by owner, without waiting. Returns false when the topic
    // could not be shown; throws HelpViewerFailure when the viewer failed.
    virtual bool showContents(QWidget *owner, const QByteArray &helpFile) = 0;

    static HelpViewerService &instance();
    static void setInstance(HelpViewerService *service); // nullptr: the real one
};

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget *owner);

    // Loads the file's contents topic; a missing or unreadable file is told
    // inside the viewer, with its path. Returns whether the topic came up.
    bool showContents(const QString &helpFile);

    QTextBrowser *browser() const { return browser_; }

private:
    QTextBrowser *browser_;
};

// The program's one help window, brought forward on each call.
class InProcessHelpViewer : public HelpViewerService {
public:
    bool showContents(QWidget *owner, const QByteArray &helpFile) override;
    HelpViewer *viewer() const { return viewer_; }

private:
    QPointer<HelpViewer> viewer_;
};

} // namespace quarrix
