#include "help/helpfilepath.h"

#include "installpaths.h"

#include <QDir>
#include <QFileInfo>

namespace quarrix {

QString HelpFilePath;

QStringList helpFileNames(const QLocale &locale) {
    // The languages in the order QTranslator tries them for the window's
    // texts, so that the help speaks the window's language.
    QStringList names;
    for (const QString &language : locale.uiLanguages()) {
        for (QString tag : {language, language.toLower()}) {
            tag.replace(QLatin1Char('-'), QLatin1Char('_'));
            for (;;) {
                const QString name = QStringLiteral("quarrix_%1.hlp").arg(tag);
                if (!names.contains(name))
                    names << name;
                const qsizetype cut = tag.lastIndexOf(QLatin1Char('_'));
                if (cut <= 0)
                    break;
                tag.truncate(cut);
            }
        }
    }
    names << QStringLiteral("quarrix.hlp");
    return names;
}

QString findHelpFile(const QString &programFolder, const QLocale &locale) {
    const QDir folders[] = {
        QDir(programFolder),
        QDir(QDir::cleanPath(QDir(programFolder).filePath(QString::fromUtf8(kHelpFolderFromProgram)))),
        QDir(QString::fromUtf8(kInstalledHelpFolder)),
    };
    const QStringList names = helpFileNames(locale);
    for (const QDir &folder : folders) {
        for (const QString &name : names) {
            const QString candidate = folder.filePath(name);
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    return folders[0].filePath(QStringLiteral("quarrix.hlp"));
}

} // namespace quarrix
