#include "platform/dialogs/existingtext.h"

#include <QCoreApplication>

namespace quarrix {

namespace {

// The locale's long time format (the one with seconds) without its time
// zone field: the letters t outside quotes, and the blank beside them.
QString timeFormatWithSeconds(const QLocale &locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            kept += c;
    }
    return kept.simplified();
}

// "12.4 kB", as file managers give sizes.
QString sizeText(qint64 bytes, const QLocale &locale) {
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString fileLine(const QString &which, qint64 size, const QDateTime &time, const QLocale &locale) {
    return QCoreApplication::translate("quarrix::QtDialogs", "%1: %2, modified %3")
        .arg(which, sizeText(size, locale), fileTimeText(time, locale));
}

} // namespace

QString fileTimeText(const QDateTime &time, const QLocale &locale) {
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(time.time(), timeFormatWithSeconds(locale));
}

QString existingFilesText(const Dialogs::ExistingPrompt &prompt, const QLocale &locale) {
    return fileLine(QCoreApplication::translate("quarrix::QtDialogs", "Existing file"), prompt.existingSize,
                    prompt.existingTime, locale)
        + QLatin1Char('\n')
        + fileLine(QCoreApplication::translate("quarrix::QtDialogs", "New file"), prompt.newSize, prompt.newTime,
                   locale);
}

} // namespace quarrix
