// Writes small test archives with libzip.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

namespace quarrix::test {

struct ZipEntry {
    QString name;
    QByteArray data;
    bool deflate = true;
    QByteArray password = {}; // set: encrypted with it, WinZip AES-256
};

inline bool writeZip(const QString &path, const QList<ZipEntry> &entries) {
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the buffer at zip_close: hand it a copy it frees.
            void *copy = malloc(size_t(entry.data.size()) + 1);
            memcpy(copy, entry.data.constData(), size_t(entry.data.size()));
            zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(entry.data.size()), 1);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, zip_uint64_t(index), entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                         0);
            if (index >= 0 && !entry.password.isEmpty()
                && zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, entry.password.constData())
                    < 0)
                index = -1;
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

} // namespace quarrix::test
