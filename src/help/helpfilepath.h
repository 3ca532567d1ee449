#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace quarrix {

// Full path of the help file; set once by the main window when it loads.
extern QString HelpFilePath;

// The names of the help file for locale, most fitting first: a translated
// help per language the locale asks for, named as the window's translations
// are (quarrix_de_DE.hlp, then quarrix_de.hlp), and last the English
// quarrix.hlp.
QStringList helpFileNames(const QLocale &locale);

// Where the help file is for a program in programFolder, in the first of
// these folders that holds one of helpFileNames(locale) (the most fitting
// one there): beside the program (a build tree, a portable copy); in the
// installed tree's share/quarrix seen from the program's folder
// (../share/quarrix); in share/quarrix of the prefix the program was built
// for. When none holds one, quarrix.hlp beside the program.
QString findHelpFile(const QString &programFolder, const QLocale &locale);

} // namespace quarrix
