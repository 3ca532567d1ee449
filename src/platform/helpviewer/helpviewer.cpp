#include "platform/helpviewer/helpviewer.h"

#include "platform/files/systemencoding.h"

#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace quarrix {

namespace {
HelpViewerService *g_override = nullptr;

// Over the asking window, but whole on its screen.
void placeBeside(QWidget *viewer, QWidget *owner) {
    const QRect screen = (owner ? owner->screen() : viewer->screen())->availableGeometry();
    QRect place(QPoint(), viewer->size());
    place.moveCenter(owner ? owner->frameGeometry().center() : screen.center());
    place.moveLeft(std::clamp(place.left(), screen.left(), std::max(screen.left(), screen.right() - place.width())));
    place.moveTop(std::clamp(place.top(), screen.top(), std::max(screen.top(), screen.bottom() - place.height())));
    viewer->move(place.topLeft());
}

} // namespace

HelpViewerService &HelpViewerService::instance() {
    static InProcessHelpViewer real;
    return g_override ? *g_override : real;
}

void HelpViewerService::setInstance(HelpViewerService *service) { g_override = service; }

HelpViewer::HelpViewer(QWidget *owner) : QWidget(owner, Qt::Window), browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("helpViewer"));
    setWindowTitle(tr("Quarrix Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(560, 520);
}

bool HelpViewer::showContents(const QString &helpFile) {
    QFile file(helpFile);
    if (!file.open(QIODevice::ReadOnly)) {
        browser_->setHtml(tr("<h2>The help file cannot be opened</h2>"
                             "<p>Quarrix looked for its help in:</p><p><code>%1</code></p>"
                             "<p>The system says: %2.</p>"
                             "<p>Reinstalling Quarrix puts the file back beside the program.</p>")
                              .arg(helpFile.toHtmlEscaped(), file.errorString().toHtmlEscaped()));
        return false;
    }
    file.close();
    // The contents topic is the document's start; its links lead to the topics.
    browser_->setSource(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath()), QTextDocument::HtmlResource);
    browser_->scrollToAnchor(QStringLiteral("contents"));
    return true;
}

bool InProcessHelpViewer::showContents(QWidget *owner, const QByteArray &helpFile) {
    if (!viewer_) {
        viewer_ = new HelpViewer(owner);
        placeBeside(viewer_, owner);
    } else if (viewer_->parentWidget() != owner) {
        const QRect geometry = viewer_->geometry();
        viewer_->setParent(owner, Qt::Window);
        viewer_->setGeometry(geometry);
    }
    const bool shown = viewer_->showContents(fromSystemEncoding(helpFile));
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
    return shown;
}

} // namespace quarrix
