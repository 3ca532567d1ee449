#include "help/helpcommand.h"

#include "help/helpfilepath.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/systemencoding.h"
#include "platform/helpviewer/helpviewer.h"

#include <QCoreApplication>
#include <QWidget>

#include <exception>

namespace quarrix {

namespace {

// Failure numbers for the platform's own exceptions.
constexpr int kUnexpectedFailure = 51;

constexpr int kBadFileName = 52;

// The path in the help file's encoding; a path that encoding cannot hold
// would name another file, so it is a failure rather than a guess.
QByteArray toFileEncoding(const QString &path) {
    std::optional<QByteArray> bytes = toSystemEncoding(path);
    if (!bytes)
        throw HelpViewerFailure(kBadFileName,
                                QCoreApplication::translate("quarrix::HelpCommand", "Bad file name or number"));
    return *bytes;
}

// Runs one step; a failure is noted and the command goes on.
template <typename Step>
void attempt(FailureRecord &record, Step step) {
    try {
        step();
    } catch (const HelpViewerFailure &failure) {
        record.note(failure.number, QString::fromStdString(failure.what()));
    } catch (const std::exception &failure) {
        record.note(kUnexpectedFailure, QString::fromLocal8Bit(failure.what()));
    }
}

} // namespace

FailureRecord runHelpCommand(QWidget *owner) {
    FailureRecord record; // starts clear: earlier failures elsewhere never show here
    QWidget *window = nullptr;
    QByteArray helpFile;
    attempt(record, [&] { window = owner ? owner->window() : nullptr; });
    attempt(record, [&] { helpFile = toFileEncoding(HelpFilePath); });
    // The result (whether the topic came up) is the viewer's to tell.
    attempt(record, [&] { HelpViewerService::instance().showContents(window, helpFile); });
    if (record.number != 0)
        Dialogs::instance().message(owner, record.description, QStringLiteral("Quarrix"));
    return record;
}

} // namespace quarrix
