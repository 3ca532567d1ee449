// Wildcard listing of a folder's files ("C:\x\*.zip" style): a first call
// with the pattern, then one name per call, empty text at the end.
#pragma once

#include <QString>
#include <QStringList>

namespace quarrix {

// The order a user reads a folder in: letter case ignored, and runs of
// digits compared as numbers ("a2.zip" before "a10.zip"). Names that differ
// only in case or in leading zeros still come in one fixed order.
bool nameOrderLess(const QString &a, const QString &b);

class FileListing {
public:
    // Starts a listing of the folder part of pattern, matching its last
    // component ("*.zip"); returns the first name or empty text. Names come
    // bare, in name order (see nameOrderLess). Only regular files are
    // listed, hidden ones left out; letter case is ignored. The folder is read
    // once here, so files that appear during the run are not picked up.
    QString first(const QString &pattern);
    QString next();

    // Why the last first() found nothing, when the folder could not be read.
    const QString &error() const { return error_; }

private:
    QStringList names_;
    qsizetype next_ = 0;
    QString error_;
};

} // namespace quarrix
