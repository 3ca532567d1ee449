#include "zip/enginetext.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace quarrix {

namespace {

constexpr const char *kContext = "quarrix::EngineText";

// Every phrase the engine puts into a reason, whole parts first. %1 to %3
// stand for names, numbers and sizes, which are kept as they are.
constexpr const char *kPhrases[] = {
    // what went wrong, in general
    QT_TRANSLATE_NOOP("quarrix::EngineText", "damaged archive"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "not a ZIP archive"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "not a regular file"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "unsupported compression method"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "unsafe path"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "CRC error"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cannot write"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "out of memory"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cancelled"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "not enough space"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "split archive"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cannot read archive"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cut short"),
    // the archive's structure
    QT_TRANSLATE_NOOP("quarrix::EngineText", "its end records disagree"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "two ZIP64 end records"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "impossible ZIP64 size"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "ZIP64 end record not found"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "ZIP64 field missing"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "central directory too large"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "central directory cut short"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "central directory does not match its end record"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "end of central directory not found (truncated?)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "no local header where the central directory says"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "overlapping entries (possible zip bomb)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "its parts stay as files"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "entry without a name"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "the archive file was cut short while being read"),
    // an entry's data
    QT_TRANSLATE_NOOP("quarrix::EngineText", "entry data cut short"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "size mismatch (more data than declared)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "size mismatch (less data than declared)"),
    // encryption
    QT_TRANSLATE_NOOP("quarrix::EngineText", "encrypted"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "wrong password"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "wrong password (or damaged data)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "no password given"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "encrypted (password needed)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "encrypted with AES (password needed)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "encrypted with AES (unknown variant)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "encrypted data cut short"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "encrypted central directory (not supported)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "strong encryption (not supported)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "AES entry without its AES field"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "authentication code does not match (damaged data or wrong password)"),
    // names and paths
    QT_TRANSLATE_NOOP("quarrix::EngineText", "name too long"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "name is reserved for temporary files"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "name contains a NUL character"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "absolute path"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "drive prefix in path"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "path leads outside the destination"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "path leads outside the destination (..)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "differs only in letter case from another entry"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "differs only in how its accents are encoded from another entry"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "has the name of another entry on this drive"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "name has characters this drive cannot hold"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "name ends in a dot or space, which this drive cannot hold"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "name is a device name on Windows"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "name too long for this drive"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "drive prefix removed"),
    // what the destination cannot hold
    QT_TRANSLATE_NOOP("quarrix::EngineText", "the destination cannot hold links"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "permissions not kept"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "times not kept"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "the destination does not store them"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "a Windows drive"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "a symbolic link is in the way"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "a file exists where a folder should be"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "a folder exists where a file should be"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "a folder exists where a link should be"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "link target too long"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "link target is empty"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "link target contains a NUL character"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "link target is an absolute path"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "link target climbs back out of a folder"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "link target leads outside the destination"),
    // with a name, a number or a size in them
    QT_TRANSLATE_NOOP("quarrix::EngineText", "unsupported compression method %1 (%2)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "unsupported compression method %1"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "invalid %1 data"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "%1 data cut short"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "%1 data needs too much memory"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "local header does not match the central directory (%1)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "the name \"%1\" names no file"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "%1 is missing"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "needs %1, %2 free"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "the destination folder %1 is gone"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cannot open the destination folder %1"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cannot write %1"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cannot read %1"),
    // moving an archive to the trash
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cannot make the trash folder %1"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "the trash folder %1 belongs to another user"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "cannot move %1"),
    QT_TRANSLATE_NOOP("quarrix::EngineText",
                      "archives inside archives would unpack to more than %1 (possible zip bomb)"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "segment %1 is missing; %2 of at least %3 entries saved"),
    QT_TRANSLATE_NOOP("quarrix::EngineText", "%1 of at least %2 entries saved"),
};

struct Phrase {
    const char *source;
    QRegularExpression match; // the whole part, its %n as captures
};

// "%1 data cut short" matches "LZMA data cut short" with "LZMA" for %1.
QRegularExpression matcherFor(const QString &phrase) {
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    QString pattern;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(phrase); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(phrase.mid(from, m.capturedStart() - from)) + QLatin1String("(.+)");
        from = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(phrase.mid(from));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption);
}

const std::vector<Phrase> &phrases() {
    static const std::vector<Phrase> table = [] {
        std::vector<Phrase> t;
        for (const char *p : kPhrases)
            t.push_back({p, matcherFor(QString::fromLatin1(p))});
        return t;
    }();
    return table;
}

QString translatePart(const QString &part) {
    for (const Phrase &p : phrases()) {
        const QRegularExpressionMatch m = p.match.match(part);
        if (!m.hasMatch())
            continue;
        QString text = QCoreApplication::translate(kContext, p.source);
        QStringList args;
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            args << m.captured(i);
        // One pass over the placeholders, so a name holding "%2" stays a name.
        if (args.size() == 1)
            text = text.arg(args[0]);
        else if (args.size() == 2)
            text = text.arg(args[0], args[1]);
        else if (args.size() == 3)
            text = text.arg(args[0], args[1], args[2]);
        return text;
    }
    return part;
}

} // namespace

QString translateEngineText(const QString &reason) {
    const QLatin1String separator(": ");
    QStringList parts = reason.split(separator);
    for (QString &part : parts)
        part = translatePart(part);
    return parts.join(separator);
}

} // namespace quarrix
