// The windows in German: started with LANG=de_DE.UTF-8, every text of the
// main window, the preferences and the credits is translated but for names,
// the engine's reasons are translated part by part without touching names,
// and Qt's own buttons speak German too.
#include "app/frmsource.h"
#include "app/translations.h"
#include "help/frmnfo.h"
#include "prefs/frmpref.h"
#include "zip/enginetext.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTranslator>
#include <QtTest>

using namespace quarrix;

namespace {

using Texts = QMap<QString, QString>; // "object/what" -> text

// Adds the texts of the window and of everything below it to texts, under keys that have to come
// out alike each time the window is built, because everyTextIsTranslated compares two builds key
// by key. The window is used at once, so it must not be null; a key met twice keeps the later
// text.
void collect(QWidget *window, Texts &texts) {
    QList<QObject *> objects{window};
    // findChildren goes down the whole tree but leaves out the window itself, so the list starts
    // with it.
    for (QObject *o : window->findChildren<QObject *>())
        objects << o;
    for (QObject *o : objects) {
        // An object without a name gets its class and address, which keeps two of them apart
        // within one build. The address is not the same in the next build, so a text can be
        // compared between languages only if its object has a name.
        const QString key = window->objectName() + '.'
            + (o->objectName().isEmpty()
                   ? QString::fromLatin1(o->metaObject()->className()) + '@' + QString::number(quintptr(o), 16)
                   : o->objectName());
        if (auto *w = qobject_cast<QWidget *>(o)) {
            if (!w->toolTip().isEmpty())
                texts[key + "/tooltip"] = w->toolTip();
            // For the window itself both halves of the key are its own name, as in
            // "frmPref.frmPref/title".
            if (w->isWindow() && !w->windowTitle().isEmpty())
                texts[key + "/title"] = w->windowTitle();
        }
        if (auto *b = qobject_cast<QAbstractButton *>(o); b && !b->text().isEmpty())
            texts[key + "/text"] = b->text();
        if (auto *l = qobject_cast<QLabel *>(o); l && !l->text().isEmpty())
            texts[key + "/text"] = l->text();
        if (auto *g = qobject_cast<QGroupBox *>(o); g && !g->title().isEmpty())
            texts[key + "/title"] = g->title();
    }
    // Menus and their commands, by their texts' place in the menu bar.
    if (auto *main = qobject_cast<QMainWindow *>(window)) {
        // Menu actions are keyed by position, not by name or text, since the text is what changes
        // with the language. The loop follows menu() without a check, so each entry of the menu
        // bar must open a menu.
        int m = 0;
        for (QAction *menu : main->menuBar()->actions()) {
            texts[QStringLiteral("frmSource.menu%1").arg(m)] = menu->text();
            int i = 0;
            // i grows only for items that are kept, so separators take no number:
            // "frmSource.menu0/item3" is the fourth command of the first menu, however many lines
            // are drawn between them.
            for (QAction *item : menu->menu()->actions())
                if (!item->isSeparator())
                    texts[QStringLiteral("frmSource.menu%1/item%2").arg(m).arg(i++)] = item->text();
            ++m;
        }
    }
}

// The texts of the three windows as they are built now.
Texts windowTexts() {
    // The windows are built anew on each call, so the translators installed at that moment decide
    // the texts. That is how initTestCase gets two languages out of one function.
    Texts texts;
    {
        FrmSource main;
        collect(&main, texts);
        // A QPointer turns null when its window is deleted, so nothing here is left dangling after
        // the unload below.
        QPointer<FrmPref> pref = FrmPref::open(&main);
        collect(pref, texts);
        FrmPref::unload();
        QPointer<FrmNfo> nfo = FrmNfo::showInstance();
        collect(nfo, texts);
        // Deleted here so that this window does not outlive the call and carry its texts into the
        // next one.
        delete nfo.data();
    }
    return texts;
}

// Names, the program's name and version, and the scene's own word for its
// credits button: the same in every language.
bool keptAsItIs(const QString &key, const QString &text) {
    // Matched by the full key: a label called Label1 in another window is not excused, and
    // someTexts indeed expects frmSource.Label1 in German.
    static const QStringList names = {"frmNfo.Label1/text", "frmNfo.Label2/text", "frmNfo.Label3/text",
                                      "frmNfo.Label4/text"};
    return text == "&NFO" || text.startsWith("Quarrix v") || text == "Vantor" || names.contains(key);
}

} // namespace

// The tests share what initTestCase leaves behind: the two maps of texts and the installed
// translators, on which qtsOwnButtons and engineReasons also depend. A test that takes the
// translators away has to put them back.
class TstTranslations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // What the program does at its start, with the system's locale.
        QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
        // The order matters: the English texts must be read before the translators are installed,
        // or both maps would hold German.
        english_ = windowTexts();
        installTranslations(*QCoreApplication::instance(), QLocale::system());
        german_ = windowTexts();
    }

    void everyTextIsTranslated() {
        // Compared first, because value() gives an empty string for a key that is not there. That
        // would differ from the English text and pass for a translation.
        QCOMPARE(german_.keys(), english_.keys());
        // Gathers all leftovers, so that one failing run names the whole list and not just the
        // first.
        QStringList left;
        for (auto it = english_.cbegin(); it != english_.cend(); ++it)
            if (german_.value(it.key()) == it.value() && !keptAsItIs(it.key(), it.value()))
                left << it.key() + ": " + it.value();
        QVERIFY2(left.isEmpty(), qPrintable("left in English: " + left.join(", ")));
    }

    // The keys are those built by collect. An ampersand marks the letter used with Alt and belongs
    // to the expected text.
    void someTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("german");
        QTest::newRow("exit button") << "frmSource.cmdExit/text"
                                     << "&Beenden";
        QTest::newRow("extract button") << "frmSource.cmdExtract/text"
                                        << "&Entpacken";
        QTest::newRow("file menu") << "frmSource.menu0"
                                   << "&Datei";
        QTest::newRow("own folder item") << "frmSource.menu0/item1"
                                         << "Jedes Archiv in einen eigenen &Ordner";
        QTest::newRow("archives inside archives item") << "frmSource.menu0/item3"
                                                       << "&Archive in Archiven entpacken";
        QTest::newRow("source label") << "frmSource.lblSource/text"
                                      << "Quellordner wählen:";
        QTest::newRow("credit keeps the name") << "frmSource.Label1/text"
                                               << "  Code von J. Marrow";
        QTest::newRow("preferences title") << "frmPref.frmPref/title"
                                           << "Einstellungen festlegen";
        QTest::newRow("set path") << "frmPref.cmdSetPref/text"
                                  << "Pfad &setzen";
        QTest::newRow("credits close") << "frmNfo.cmdOk2/text"
                                       << "&Schließen";
    }
    void someTexts() {
        QFETCH(QString, key);
        QFETCH(QString, german);
        // A mistyped key yields an empty string and so fails here.
        QCOMPARE(german_.value(key), german);
    }

    // Qt's own translations for the standard dialogs' buttons.
    void qtsOwnButtons() {
        // translate() hands back the source text when no translator knows it, so "Cancel" would
        // come out if Qt's own catalogue were not loaded.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    }

    void engineReasons_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("german");
        QTest::newRow("two phrases") << "damaged archive: entry data cut short"
                                     << "beschädigtes Archiv: Daten des Eintrags abgeschnitten";
        // German puts the path in front of the verb, so the value has to move within the sentence,
        // while the system's words after it stay as they came.
        QTest::newRow("a path and the system's words")
            << "cannot write dir/f.txt: No space left on device"
            << "dir/f.txt kann nicht geschrieben werden: No space left on device";
        QTest::newRow("number and method name") << "unsupported compression method 9 (Deflate64)"
                                                << "nicht unterstütztes Kompressionsverfahren 9 (Deflate64)";
        // The name contains %1 and %2 itself. Filling in values one after another could take these
        // for places to fill, so the row demands the name back untouched.
        QTest::newRow("a name holding a placeholder")
            << "damaged archive: the name \"x%2y%1\" names no file"
            << "beschädigtes Archiv: der Name „x%2y%1“ bezeichnet keine Datei";
        // The figures keep their decimal point: 2.0 does not become 2,0.
        QTest::newRow("two values") << "not enough space: needs 2.0 GiB, 1.5 GiB free"
                                    << "nicht genug Platz: braucht 2.0 GiB, 1.5 GiB frei";
        QTest::newRow("a nested zip bomb")
            << "archives inside archives would unpack to more than 67.1 MB (possible zip bomb)"
            << "Archive in Archiven würden mehr als 67.1 MB entpacken (mögliche ZIP-Bombe)";
        QTest::newRow("a split archive inside") << "split archive: its parts stay as files"
                                                << "geteiltes Archiv: seine Teile bleiben als Dateien";
        QTest::newRow("cut short") << "cut short: 12 of at least 20 entries saved"
                                   << "unvollständig: 12 von mindestens 20 Einträgen gesichert";
        QTest::newRow("three values") << "cut short: segment a.zip is missing; 3 of at least 5 entries saved"
                                      << "unvollständig: Segment a.zip fehlt; 3 von mindestens 5 Einträgen gesichert";
        // Each part is looked up by itself: the known one is translated and the unknown one stays.
        QTest::newRow("an unknown part stays") << "encrypted: something new"
                                               << "verschlüsselt: something new";
        QTest::newRow("nothing known") << "a.zip"
                                       << "a.zip";
    }
    void engineReasons() {
        QFETCH(QString, reason);
        QFETCH(QString, german);
        QCOMPARE(translateEngineText(reason), german);
    }

    // Without a translation, the engine's words come back exactly.
    void engineReasonsInEnglish() {
        // Chosen to break a careless split and join: a file name with a colon and a space in it,
        // and a name made of placeholders.
        const QStringList reasons = {"damaged archive: entry data cut short",
                                     "cannot write a: b.txt: Permission denied",
                                     "unsupported compression method 9 (Deflate64)",
                                     "split archive: a.z02 is missing",
                                     "damaged archive: the name \"%1 %2\" names no file",
                                     "not enough space: needs 2.0 GiB, 1.5 GiB free"};
        QTranslator none;
        // Finds translators that are children of the application object; one with another parent
        // would stay installed.
        const QList<QTranslator *> installed = QCoreApplication::instance()->findChildren<QTranslator *>();
        for (QTranslator *t : installed)
            QCoreApplication::removeTranslator(t);
        for (const QString &reason : reasons)
            QCOMPARE(translateEngineText(reason), reason);
        // Qt asks the translator installed last first, so the order of this loop decides which one
        // wins afterwards.
        for (QTranslator *t : installed)
            QCoreApplication::installTranslator(t);
    }

private:
    Texts english_;
    Texts german_;
};

QTEST_MAIN(TstTranslations)
#include "tst_translations.moc"
