// What the Zip component tells about the archive it extracted last, in Qt
// types, so that the window and the batch run need none of the engine's
// headers.
#pragma once

#include <QList>
#include <QString>

namespace quarrix {

namespace archive {
// The engine's kinds of failure, declared here without their values: a
// caller that tells kinds apart includes the engine's header itself.
enum class FailureKind;
} // namespace archive

// One entry extracted under another name than the archive gives it.
struct ZipRenamed {
    QString name;     // as stored in the archive
    QString storedAs; // the path written, relative to the destination
    QString reason;
};

struct ZipOutcome {
    bool ok = true;              // every entry was extracted
    archive::FailureKind kind{}; // of the first failure; None when ok
    QString reason;              // the first failure, short and human
    QList<ZipRenamed> renamed;   // extracted, but under another name
};

} // namespace quarrix
