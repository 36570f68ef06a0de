/*
 * Checks archiveSizeText row by row against exact strings, each row giving a byte count and the
 * text expected for it. The rows set out the rule the function must keep. Two decimals are always
 * shown. A value of 1024 or more is divided by 1000 and moves one unit up, through bytes, KB, MB,
 * GB and TB, and TB is the last unit. Exact ties at the third decimal go to the even digit.
 */
#include "sizetext.h"

#include <QtTest>

class TestSizeText : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

void TestSizeText::text_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");

    // Below 1024 the count stays in bytes, so 0 and 1023 keep the unit and gain ".00".
    QTest::newRow("no archive") << qint64(0) << "0.00 bytes";
    QTest::newRow("one byte") << qint64(1) << "1.00 bytes";
    QTest::newRow("below the threshold") << qint64(1023) << "1023.00 bytes";
    QTest::newRow("threshold divides by 1000") << qint64(1024) << "1.02 KB";
    QTest::newRow("just above the threshold") << qint64(1025) << "1.02 KB";
    QTest::newRow("exact tie 1.125 to even") << qint64(1125) << "1.12 KB";
    QTest::newRow("above the tie") << qint64(1126) << "1.13 KB";
    QTest::newRow("exact tie 1.375 to even") << qint64(1375) << "1.38 KB";
    QTest::newRow("exact tie 1.625 to even") << qint64(1625) << "1.62 KB";
    QTest::newRow("exact tie 1.875 to even") << qint64(1875) << "1.88 KB";
    QTest::newRow("1.535 is no exact tie") << qint64(1535) << "1.53 KB";
    QTest::newRow("rounds up to 14.80") << qint64(14799) << "14.80 KB";
    // 1000000 / 1000 = 1000, which is under 1024, so the value stays in KB rather than moving on
    // to MB.
    QTest::newRow("1000 KB stays KB") << qint64(1000000) << "1000.00 KB";
    QTest::newRow("1,023,994") << qint64(1023994) << "1023.99 KB";
    QTest::newRow("1,023,995 single precision") << qint64(1023995) << "1023.99 KB";
    // 1023996 gives 1023.996 KB; that is under 1024, so there is no second division, and it rounds
    // up to 1024.00 KB.
    QTest::newRow("1,023,996") << qint64(1023996) << "1024.00 KB";
    QTest::newRow("1,023,997") << qint64(1023997) << "1024.00 KB";
    QTest::newRow("1,023,998") << qint64(1023998) << "1024.00 KB";
    QTest::newRow("1,023,999") << qint64(1023999) << "1024.00 KB";
    // 1024000 gives exactly 1024 KB, which divides again to 1.024 and prints as 1.02 MB.
    QTest::newRow("1,024,000 second division") << qint64(1024000) << "1.02 MB";
    QTest::newRow("one mebibyte") << qint64(1048576) << "1.05 MB";
    QTest::newRow("GB") << qint64(1024000000) << "1.02 GB";
    QTest::newRow("TB") << Q_INT64_C(1024000000000) << "1.02 TB";
    // Past TB there is no further unit: 1125899906842624 / 1000^4 is about 1125.8999, which prints
    // as 1125.90 TB.
    QTest::newRow("beyond TB the number grows") << Q_INT64_C(1125899906842624) << "1125.90 TB";
}

void TestSizeText::text()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    // The comparison is by exact text, so spacing, the case of the unit and the count of decimals
    // all count.
    QCOMPARE(archiveSizeText(bytes), expected);
}

QTEST_MAIN(TestSizeText)
#include "tst_sizetext.moc"
