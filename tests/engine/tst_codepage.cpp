// Names stored without the UTF-8 flag: which code page an archive's names
// are in, and what they say in UTF-8.
#include "engine/format/codepage.h"
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QTest>

#include <string>
#include <vector>

using quarrix::archive::detail::detectCodePage;
using quarrix::archive::detail::toUtf8;

namespace {

// The names as a writer on a system with this code page stores them (iconv's
// page names), one raw byte string per name.
std::vector<std::string> encode(const QStringList &names, const QString &page) {
    const support::Run r = support::run("iconv", {"-f", "UTF-8", "-t", page}, {}, names.join('\n').toUtf8());
    if (r.code != 0)
        return {};
    std::vector<std::string> raw;
    for (const QByteArray &name : r.out.split('\n'))
        raw.push_back(name.toStdString());
    return raw;
}

std::vector<std::string_view> views(const std::vector<std::string> &names) { return {names.begin(), names.end()}; }

QString decoded(const std::string &raw, const std::string &page) { return QString::fromStdString(toUtf8(raw, page)); }

} // namespace

class CodePageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!support::haveTool("iconv"))
            QSKIP("iconv is not installed");
    }

    // Archives as writers on each system store them: the page found, and every
    // name read back as it was written.
    void detect_data() {
        QTest::addColumn<QString>("writerPage");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QByteArray>("extraRaw"); // one more name, as raw bytes
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("readsBack");

        const QStringList japanese = {"ドキュメント/報告書.txt", "表計算/ソフト一覧.xls", "新しいフォルダー/写真.jpg",
                                      "能力評価.txt", "会議資料/議事録_2023.docx"};
        QTest::newRow("Japanese, 0x5C second bytes") << "CP932" << japanese << QByteArray() << "CP932" << true;
        QTest::newRow("Chinese simplified")
            << "CP936"
            << QStringList{"新建文件夹/文档.txt", "中文名称/说明书.doc", "图片/照片一.jpg", "工作报告/年度总结.docx"}
            << QByteArray() << "GB18030" << true;
        QTest::newRow("Chinese traditional, 0x5C second bytes")
            << "CP950"
            << QStringList{"新增資料夾/文件.txt", "繁體中文/功能說明.doc", "許可證.pdf", "工作報告/年度總結.docx"}
            << QByteArray() << "BIG5" << true;
        QTest::newRow("Korean, a syllable only Windows' page has")
            << "CP949" << QStringList{"새 폴더/문서.txt", "한국어/설명서.doc", "사진/그림.jpg", "똠방각하.txt"}
            << QByteArray() << "CP949" << true;
        QTest::newRow("Russian DOS") << "CP866"
                                     << QStringList{"Документы/Отчёт за год.txt", "Новая папка/Фотография.jpg",
                                                    "Список файлов.xls"}
                                     << QByteArray() << "CP866" << true;
        QTest::newRow("Russian Windows") << "CP1251"
                                         << QStringList{"Документы/Отчёт за год.txt", "Новая папка/Фотография.jpg",
                                                        "Список файлов.xls"}
                                         << QByteArray() << "CP1251" << true;
        QTest::newRow("German DOS") << "CP437"
                                    << QStringList{"Übersicht/Größe der Äpfel.txt", "Müller/Schöne Grüße.doc",
                                                   "Straße.txt"}
                                    << QByteArray() << "CP437" << true;
        QTest::newRow("Western DOS, letters CP437 lacks")
            << "CP850" << QStringList{"Économie/À faire.txt", "São Paulo/Relatório.doc", "Økonomi/Årsrapport.pdf"}
            << QByteArray() << "CP850" << true;
        QTest::newRow("Czech and Polish DOS") << "CP852"
                                              << QStringList{"Dokumenty/Přehled účtů.txt", "Řešení úloh.docx",
                                                             "Zażółć gęślą jaźń.txt", "Łódź/Świętokrzyskie.jpg"}
                                              << QByteArray() << "CP852" << true;
        QTest::newRow("Russian Unix") << "KOI8-R"
                                      << QStringList{"Документы/Отчёт за год.txt", "Новая папка/Фотография.jpg",
                                                     "Список файлов.xls"}
                                      << QByteArray() << "KOI8-R" << true;
        QTest::newRow("Western Windows") << "CP1252"
                                         << QStringList{"Übersicht/Größe der Äpfel.txt", "Müller/Schöne Grüße.doc",
                                                        "Crème brûlée.txt"}
                                         << QByteArray() << "CP1252" << true;

        // One name: its words decide ("BŘcher" in CP852 is a capital inside a word).
        QTest::newRow("one Western Windows name")
            << "CP1252" << QStringList{"Bücher/Kündigung.doc"} << QByteArray() << "CP1252" << true;
        // Reads as Latin-1 words too ("Ñïèñîê ôàéëîâ"): the detector decides.
        QTest::newRow("one Russian Windows name")
            << "CP1251" << QStringList{"Список файлов.xls"} << QByteArray() << "CP1251" << true;
        // Capitalised words: CP1251 reads "сПИСОК".
        QTest::newRow("one Russian Unix name")
            << "KOI8-R" << QStringList{"Список файлов.xls"} << QByteArray() << "KOI8-R" << true;
        // All in small letters or all in capitals, names read as Russian in
        // two Cyrillic pages ("ДПЗПЧПТ БТЕОДЩ" in CP1251): the letters Russian
        // uses, and its vowels between consonants, decide, whatever the
        // detector says (KOI8-R for the capitals, CP1251 for "сыр").
        QTest::newRow("one Russian Unix name in small letters")
            << "KOI8-R" << QStringList{"договор аренды.pdf"} << QByteArray() << "KOI8-R" << true;
        QTest::newRow("one Russian Windows name in capitals")
            << "CP1251" << QStringList{"ДОГОВОР АРЕНДЫ.PDF"} << QByteArray() << "CP1251" << true;
        QTest::newRow("one Russian DOS name Windows' page reads as Russian too")
            << "CP866" << QStringList{"сыр.txt"} << QByteArray() << "CP866" << true;
        // Small letters and then capitals, as a word and an abbreviation
        // are, against CP866's capitals "БВГДЕЖЗИЙКЛМНОПР": CP437 stays.
        QTest::newRow("accented letters another page reads as capitals")
            << "CP437" << QStringList{"üéâäàåçêëèïîìÄÅÉ"} << QByteArray() << "CP437" << true;
        // One Shift-JIS name: too little for the detector, but CP437 would
        // split it at its 0x5C second bytes, after a lone "ò" or before a
        // name of only an extension ("Excelò\.xls").
        QTest::newRow("one Shift-JIS name, 0x5C second byte")
            << "CP932" << QStringList{"表.txt"} << QByteArray() << "CP932" << true;
        QTest::newRow("one Shift-JIS name, 0x5C second byte after Latin letters")
            << "CP932" << QStringList{"Excel表.xls"} << QByteArray() << "CP932" << true;
        QTest::newRow("one Shift-JIS name, folder and file with 0x5C second bytes")
            << "CP932" << QStringList{"十月\\予定表.txt"} << QByteArray() << "CP932" << true;
        // Few non-ASCII bytes that read as letters in several pages: CP437.
        QTest::newRow("one umlaut") << "CP437" << QStringList{"Müller.txt"} << QByteArray() << "CP437" << true;
        QTest::newRow("few accents among ASCII")
            << "CP437" << QStringList{"docs/readme.txt", "docs/résumé.doc", "src/main.c"} << QByteArray() << "CP437"
            << true;
        QTest::newRow("one letter several pages read as one") // Ć in CP852 is Å in CP437
            << "CP852" << QStringList{"Ćwiczenia.txt"} << QByteArray() << "CP437" << false;
        // Too little for the detector; CP1251 makes less nonsense of it than
        // CP437 ("ІЖОс±Ё±н"), but no sense either.
        QTest::newRow("one short Chinese name")
            << "CP936" << QStringList{"财务报表.xlsx"} << QByteArray() << "CP437" << false;
        // Shift-JIS by every sign, but one name is not: no page decodes all.
        QTest::newRow("no page decodes every name")
            << "CP932" << japanese << QByteArray("\x82\xa0\x81 x.txt") << "CP437" << false;
    }

    void detect() {
        QFETCH(QString, writerPage);
        QFETCH(QStringList, names);
        QFETCH(QByteArray, extraRaw);
        QFETCH(QString, expected);
        QFETCH(bool, readsBack);

        std::vector<std::string> raw = encode(names, writerPage);
        QCOMPARE(qsizetype(raw.size()), names.size());
        if (!extraRaw.isEmpty())
            raw.push_back(extraRaw.toStdString());
        const std::string page = detectCodePage(views(raw));
        QCOMPARE(QString::fromStdString(page), expected);
        if (!readsBack)
            return;
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(decoded(raw[i], page), names[i]);
    }

    void detectNothing() { QCOMPARE(detectCodePage({}), std::string("CP437")); }

    // Far more name bytes than the detector is given: the answer holds, and
    // every name, beyond those it saw too, reads back.
    void detectManyNames_data() {
        QTest::addColumn<QString>("writerPage");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Japanese") << "CP932"
                                  << "表計算/ソフト一覧"
                                  << "CP932";
        QTest::newRow("German DOS") << "CP437"
                                    << "Übersicht/Größe"
                                    << "CP437";
        QTest::newRow("Russian DOS") << "CP866"
                                     << "Документы/Отчёт"
                                     << "CP866";
        QTest::newRow("Russian Unix") << "KOI8-R"
                                      << "Документы/Отчёт"
                                      << "KOI8-R";
    }
    void detectManyNames() {
        QFETCH(QString, writerPage);
        QFETCH(QString, stem);
        QFETCH(QString, expected);
        constexpr int kNames = 100000;
        QStringList names;
        names.reserve(kNames);
        for (int i = 0; i < kNames; ++i)
            names += QString("%1 %2.txt").arg(stem).arg(i);
        const std::vector<std::string> raw = encode(names, writerPage);
        QCOMPARE(qsizetype(raw.size()), names.size());
        const std::string page = detectCodePage(views(raw));
        QCOMPARE(QString::fromStdString(page), expected);
        QCOMPARE(decoded(raw.front(), page), names.front());
        QCOMPARE(decoded(raw.back(), page), names.back());
    }

    // Extracted, a name's 0x5C second bytes make no folders: one file, named
    // as it was written.
    void extractShiftJisName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("0x5C second byte") << "表.txt";
        QTest::newRow("0x5C second byte after Latin letters") << "Excel表.xls";
        QTest::newRow("0x5C second bytes in a kanji name") << "予定表.xlsx";
    }
    void extractShiftJisName() {
        QFETCH(QString, name);
        const std::vector<std::string> raw = encode({name}, "CP932");
        QCOMPARE(raw.size(), std::size_t(1));
        forge::Entry e = forge::unixFile(QByteArray::fromStdString(raw.front()), "data");
        e.host = forge::kHostDos;
        e.externalAttributes = 0;
        support::Sandbox box;
        const quarrix::archive::Outcome o = box.extract(forge::build({e}));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(QString::fromStdString(o.codePage), QString("CP932"));
        QCOMPARE(QDir(box.dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
        QCOMPARE(support::readFile(box.dest + "/" + name), QByteArray("data"));
        QVERIFY(box.clean());
    }

    void convert_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");

        QByteArray highHalf;
        for (int b = 0x80; b <= 0xFF; ++b)
            highHalf += char(b);
        QTest::newRow("CP437, every byte above ASCII") << highHalf << "CP437"
                                                       << QString("ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
                                                                  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                                                  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");

        // 0x5C as second byte stays in its character; a lone one is a separator.
        QTest::newRow("CP932, 0x5C second bytes")
            << QByteArray("\x95\x5c\x5c\x83\x5c\x94\x5c.txt") << "CP932" << QString("表\\ソ能.txt");
        QTest::newRow("GB18030, 0x5C second bytes") << QByteArray("\x81\x5c/\x95\x5c") << "GB18030" << QString("乗/昞");
        QTest::newRow("BIG5, 0x5C second bytes")
            << QByteArray("\xa5\x5c\xaf\xe0\\\xb3\x5c") << "BIG5" << QString("功能\\許");
        QTest::newRow("CP949, syllable beyond EUC-KR") << QByteArray("\x8c\x63") << "CP949" << QString("똠");

        // What does not decode becomes U+FFFD, and the rest still decodes.
        QTest::newRow("lone first byte at the end") << QByteArray("a\x81") << "CP932" << QString("a\uFFFD");
        QTest::newRow("bad pair ending in 0x5C is one character")
            << QByteArray("\x85\x5c/b\x95\x5c") << "CP932" << QString("\uFFFD/b表");
        QTest::newRow("bytes that start nothing") << QByteArray("\x80\xa0x") << "CP932" << QString("\uFFFD\uFFFDx");
        QTest::newRow("byte with no character") << QByteArray("x\x81y\xe9") << "CP1252" << QString("x\uFFFDyé");
        QTest::newRow("GB18030 0x80") << QByteArray("\x80\xd6\xd0") << "GB18030" << QString("\uFFFD中");
        QTest::newRow("unknown page reads as CP437") << QByteArray("M\x81ller") << "NO-SUCH-PAGE" << QString("Müller");
    }
    void convert() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, page);
        QFETCH(QString, expected);
        QCOMPARE(decoded(raw.toStdString(), page.toStdString()), expected);
    }
};

QTEST_GUILESS_MAIN(CodePageTest)
#include "tst_codepage.moc"
