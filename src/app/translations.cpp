#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quarrix {

void installTranslations(QCoreApplication &app, const QLocale &locale) {
    // Owned by the application, so they live as long as its texts.
    auto *own = new QTranslator(&app);
    if (own->load(locale, QStringLiteral("quarrix"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(own);
    else
        delete own;
    // "OK", "Cancel" and the file dialogs: Qt's own, where the system has them.
    auto *qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

} // namespace quarrix
