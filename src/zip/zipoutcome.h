// What the Zip component tells about the archive it extracted last, in Qt
// types, so that the window and the batch run need none of the engine's
// headers.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quarrix {

// One entry extracted under another name than the archive gives it.
struct ZipRenamed {
    QString name;     // as stored in the archive
    QString storedAs; // the path written, relative to the destination
    QString reason;
    bool forDestination = true; // the destination's rules on names made it (not the archive's own name)
};

// A .zip file among those extracted that was not unpacked in turn.
struct ZipInnerArchive {
    QString path;         // relative to the destination
    bool tooDeep = false; // nested deeper than the engine unpacks; else:
    QString reason;       // why unpacking it failed, in the engine's words
};

struct ZipOutcome {
    bool ok = true;         // every entry was extracted
    bool cancelled = false; // stopped by cancel() before the end
    // The user answered Stop in one of its questions; the extraction was
    // cancelled then, as by cancel().
    bool stopped = false;
    QString reason;            // the first failure, short and human
    QList<ZipRenamed> renamed; // extracted, but under another name
    // The code page of names stored without the UTF-8 flag ("CP932"); empty
    // when all were UTF-8 or ASCII.
    QString codePage;
    QStringList skipped;          // files that existed already and were left as they were
    QStringList replaced;         // files that existed already and were replaced
    QList<ZipRenamed> keptBeside; // entries kept beside a file there, under another name
    QString folder;               // made for the archive, relative to the destination; empty when none
    // The kind of drive whose rules renamed entries ("a Windows drive"), in the engine's words.
    QString renamedFor;
    QStringList notKept;  // attributes the destination does not store, in the engine's words
    QStringList leftOut;  // macOS metadata files left out, as stored in the archive
    bool trashed = false; // moved to the trash after it was extracted
    QString notTrashed;   // why one that was to go to the trash stays, in the engine's words
    // Archives inside the archive, with "Unpack Archives Inside Archives".
    qint64 innerUnpacked = 0;
    QList<ZipInnerArchive> innerLeft;
};

} // namespace quarrix
