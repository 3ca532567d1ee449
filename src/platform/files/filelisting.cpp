#include "platform/files/filelisting.h"

#include "platform/files/folderentries.h"

#include <QRegularExpression>

#include <algorithm>

namespace quarrix {

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Compares the runs of digits at a[i...] and b[j...] as numbers, moving i
// and j past them; leading zeros do not count.
int compareNumbers(const QString &a, qsizetype &i, const QString &b, qsizetype &j) {
    const auto skipZeros = [](const QString &s, qsizetype &k) {
        while (k < s.size() && s[k] == QLatin1Char('0') && k + 1 < s.size() && isDigit(s[k + 1]))
            ++k;
    };
    skipZeros(a, i);
    skipZeros(b, j);
    qsizetype endA = i, endB = j;
    while (endA < a.size() && isDigit(a[endA]))
        ++endA;
    while (endB < b.size() && isDigit(b[endB]))
        ++endB;
    // More digits is a bigger number; of as many, the first digit that differs decides.
    int order = endA - i < endB - j ? -1 : endA - i > endB - j ? 1 : 0;
    for (qsizetype x = i, y = j; order == 0 && x < endA; ++x, ++y)
        order = a[x] < b[y] ? -1 : a[x] > b[y] ? 1 : 0;
    i = endA;
    j = endB;
    return order;
}

// Name order without the tie-breaks.
int compareNames(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int order = compareNumbers(a, i, b, j))
                return order;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    return (i < a.size()) - (j < b.size());
}

} // namespace

bool nameOrderLess(const QString &a, const QString &b) {
    if (const int order = compareNames(a, b))
        return order < 0;
    return a < b; // "A.zip" and "a.zip", "a01.zip" and "a1.zip": one fixed order
}

QString FileListing::first(const QString &pattern) {
    names_.clear();
    next_ = 0;
    error_.clear();

    const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : pattern.left(slash + 1);
    const QString wildcard = slash < 0 ? pattern : pattern.mid(slash + 1);
    // Anchored: "*.zip" must not match "a.zip.txt".
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(wildcard),
                                   QRegularExpression::CaseInsensitiveOption);

    std::optional<QStringList> files = listFolder(folder, EntryType::File, &error_);
    if (!files)
        return {};
    for (const QString &name : *files)
        if (match.match(name).hasMatch())
            names_.append(name);
    std::sort(names_.begin(), names_.end(), nameOrderLess);
    return next();
}

QString FileListing::next() {
    if (next_ >= names_.size())
        return {};
    return names_.at(next_++);
}

} // namespace quarrix
