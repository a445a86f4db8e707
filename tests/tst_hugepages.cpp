// The huge-page advice for the large blocks that live until the end: it must cover every whole
// 2 MiB page inside the block and nothing outside it (the memory beside a block belongs to
// others, whose pages the advice would make the kernel fill 2 MiB at a time).
#include "platform/hugepages.h"

#include <QFile>
#include <QtTest>
#include <cstdint>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace
{

constexpr qulonglong kMiB = 1ull << 20;

using Range = std::pair<std::uintptr_t, std::uintptr_t>;

/// The address ranges of this process's mappings marked for huge pages ("hg").
std::vector<Range> advisedRanges()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    std::vector<Range> advised;
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return advised;
    Range current{};
    // Read whole: a file of /proc has no size, and would seem to be at its end at once.
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (line.startsWith("VmFlags:")) {
            if (line.split(' ').contains("hg"))
                advised.push_back(current);
        } else if (dash > 0 && space > dash) {
            bool startOk = false, endOk = false;
            const auto start = line.left(dash).toULongLong(&startOk, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16);
            if (startOk && endOk)
                current = {std::uintptr_t(start), std::uintptr_t(end)};
        }
    }
    return advised;
}

} // namespace

class TestHugePages : public QObject
{
    Q_OBJECT
private slots:
    void adviceCoversTheWholePagesInsideTheBlockOnly_data()
    {
        QTest::addColumn<qulonglong>("offset"); // of the block from a 2 MiB boundary
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<qulonglong>("firstAdvised"); // from the same boundary
        QTest::addColumn<qulonglong>("endAdvised");
        QTest::newRow("on the boundaries") << 0ull << 8 * kMiB << 0ull << 8 * kMiB;
        QTest::newRow("starts inside a page") << 1 * kMiB << 8 * kMiB << 2 * kMiB << 8 * kMiB;
        QTest::newRow("ends inside a page") << 0ull << 7 * kMiB << 0ull << 6 * kMiB;
        QTest::newRow("inside one page") << 1 * kMiB << 1 * kMiB << 0ull << 0ull;
        QTest::newRow("two pages' halves") << 1 * kMiB << 2 * kMiB << 0ull << 0ull;
    }

    void adviceCoversTheWholePagesInsideTheBlockOnly()
    {
        QFETCH(qulonglong, offset);
        QFETCH(qulonglong, size);
        QFETCH(qulonglong, firstAdvised);
        QFETCH(qulonglong, endAdvised);
        if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
            QSKIP("this system has no transparent huge pages");
        // A mapping of its own, large enough to hold the block on a 2 MiB boundary.
        const std::size_t length = 16 * kMiB;
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapped != MAP_FAILED);
        const auto mapping = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t boundary = (mapping + 2 * kMiB - 1) & ~std::uintptr_t(2 * kMiB - 1);

        platform::AdviseHugePages(reinterpret_cast<const void*>(boundary + offset), size);

        std::vector<Range> inside;
        for (const Range& range : advisedRanges())
            if (range.first < mapping + length && range.second > mapping)
                inside.push_back(range);
        ::munmap(mapped, length);
        if (endAdvised == firstAdvised) {
            QVERIFY(inside.empty());
        } else {
            QCOMPARE(inside.size(), std::size_t(1));
            QCOMPARE(inside.front().first - boundary, std::uintptr_t(firstAdvised));
            QCOMPARE(inside.front().second - boundary, std::uintptr_t(endAdvised));
        }
    }
};

QTEST_GUILESS_MAIN(TestHugePages)
#include "tst_hugepages.moc"
