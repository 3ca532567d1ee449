// The window speaks the system's language where a translation is built in,
// with Qt's own for the standard dialogs' buttons.
#pragma once

class QCoreApplication;
class QLocale;

namespace quarrix {

// Installs the translations for locale into app; English needs none.
void installTranslations(QCoreApplication &app, const QLocale &locale);

} // namespace quarrix
