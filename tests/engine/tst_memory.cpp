// Memory running out: the entries or the archive it strikes fail as out of
// memory, not as a write failure, and the process goes on.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

using namespace quarrix::archive;

namespace {

// Allocations of this size or more fail while set; 0: none fail.
std::atomic<std::size_t> failFrom{0};

// Extracts with allocations from limit bytes up failing.
Outcome extractStarved(const QString &archive, const QString &dest, std::size_t limit) {
    Options options;
    options.threads = 1;
    failFrom.store(limit);
    Outcome o =
        extractArchive(QFile::encodeName(archive).toStdString(), QFile::encodeName(dest).toStdString(), options);
    failFrom.store(0);
    return o;
}

} // namespace

void *operator new(std::size_t size) {
    const std::size_t limit = failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

// While set, a freed array that still holds these bytes is counted: a
// password's buffer must be wiped before it goes.
std::atomic<const char *> watched{nullptr};
std::atomic<int> freedHolding{0};

bool holds(const void *block, std::size_t size, const char *text) {
    const std::size_t n = std::strlen(text);
    const auto *bytes = static_cast<const char *>(block);
    for (std::size_t i = 0; i + n <= size; ++i)
        if (std::memcmp(bytes + i, text, n) == 0)
            return true;
    return false;
}

} // namespace

void *operator new[](std::size_t size) { return operator new(size); }

void operator delete[](void *p) noexcept {
    if (const char *text = watched.load(); p && text && holds(p, ::malloc_usable_size(p), text))
        ++freedHolding;
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept { operator delete[](p); }

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    // A password's bytes are wiped before its memory is given back, however
    // it was copied, moved and assigned on the way.
    void passwordsWipedBeforeFreed() {
        static const char kPassword[] = "correct horse battery staple";
        freedHolding.store(0);
        watched.store(kPassword);
        {
            Secret first(kPassword);
            Secret copy(first);
            Secret moved(std::move(first));
            Secret assigned;
            assigned = copy;
            Secret moveAssigned;
            moveAssigned = std::move(assigned);
            moveAssigned = Secret("another one");
            copy.wipe();
            QCOMPARE(moved.view(), std::string_view(kPassword));
        }
        watched.store(nullptr);
        QCOMPARE(freedHolding.load(), 0);
    }

    // An archive of 190-odd bytes that claims to be the last of very many
    // disks, with no segment file beside it: the first one missing is
    // named at once, and nothing the size of the count is allocated.
    void declaredDiskCounts_data() {
        QTest::addColumn<quint32>("disk");
        QTest::newRow("2^16") << quint32(1u << 16);
        QTest::newRow("2^24") << quint32(1u << 24);
        QTest::newRow("2^32 - 1") << quint32(0xffffffffu);
    }

    void declaredDiskCounts() {
        QFETCH(quint32, disk);
        QTemporaryDir dir;
        forge::Options zip64;
        zip64.zip64 = true;
        const QByteArray archive = forge::claimingDisk(forge::build({forge::unixFile("a.txt", "a")}, zip64), disk);
        QVERIFY(support::writeFile(dir.filePath("set.zip"), archive));
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        const Outcome o = extractStarved(dir.filePath("set.zip"), dir.filePath("out"), 1u << 20);
        QCOMPARE(o.reason, std::string("split archive: set.z01 is missing"));
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // The buffer a large entry inflates into cannot be had: that entry fails.
    void entryOutOfMemory() {
        QTemporaryDir dir;
        forge::Entry big = forge::unixFile("big.bin", support::bigText(3 << 20));
        big.method = 8;
        QVERIFY(support::writeFile(dir.filePath("a.zip"), forge::build({big})));
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        const Outcome o = extractStarved(dir.filePath("a.zip"), dir.filePath("out"), 2u << 20);
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::OutOfMemory);
        const EntryProblem *p = support::problemFor(o, "big.bin");
        QVERIFY(p);
        QCOMPARE(p->kind, FailureKind::OutOfMemory);
        QVERIFY(!QFile::exists(dir.filePath("out/big.bin")));
        QVERIFY(support::leftovers(dir.filePath("out")).isEmpty());
    }

    // The central directory cannot be read into memory: the archive fails.
    void archiveOutOfMemory() {
        QTemporaryDir dir;
        QList<forge::Entry> entries;
        for (int i = 0; i < 2000; ++i)
            entries << forge::unixFile("folder/a-rather-long-name-" + QByteArray::number(i) + ".txt", "x");
        QVERIFY(support::writeFile(dir.filePath("a.zip"), forge::build(entries)));
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        const Outcome o = extractStarved(dir.filePath("a.zip"), dir.filePath("out"), 64u << 10);
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::OutOfMemory);
        QCOMPARE(QString::fromStdString(o.reason), QString("out of memory"));
        QCOMPARE(o.entriesExtracted, 0u);
    }
};

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"
