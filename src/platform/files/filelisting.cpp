#include "platform/files/filelisting.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace quarrix {

namespace {

bool isRegularFile(int dirFd, const dirent *entry) {
    if (entry->d_type == DT_REG)
        return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    // Unknown type, or a link: ask about what it names.
    struct stat st {};
    return fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QString FileListing::first(const QString &pattern) {
    m_names.clear();
    m_next = 0;
    m_error.clear();

    const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : pattern.left(slash + 1);
    const QString wildcard = slash < 0 ? pattern : pattern.mid(slash + 1);
    // Anchored: "*.zip" must not match "a.zip.txt".
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(wildcard),
                                   QRegularExpression::CaseInsensitiveOption);

    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, and the . and .. entries
        const QString name = QFile::decodeName(entry->d_name);
        if (match.match(name).hasMatch() && isRegularFile(dirfd(dir), entry))
            m_names.append(name);
    }
    closedir(dir);
    return next();
}

QString FileListing::next() {
    if (m_next >= m_names.size())
        return {};
    return m_names.at(m_next++);
}

} // namespace quarrix
