#include "platform/files/folderentries.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace quarrix {

namespace {

bool hasType(int dirFd, const dirent *entry, EntryType type) {
    const unsigned char wanted = type == EntryType::File ? DT_REG : DT_DIR;
    if (entry->d_type == wanted)
        return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    // Unknown type, or a link: ask about what it names.
    struct stat st {};
    if (fstatat(dirFd, entry->d_name, &st, 0) != 0)
        return false;
    return type == EntryType::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

} // namespace

std::optional<QStringList> listFolder(const QString &folder, EntryType type, QString *error) {
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QStringList names;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, and the . and .. entries
        if (hasType(dirfd(dir), entry, type))
            names.append(QFile::decodeName(entry->d_name));
    }
    closedir(dir);
    return names;
}

QString cleanAbsolutePath(const QString &path) { return QDir::cleanPath(QDir(path).absolutePath()); }

} // namespace quarrix
