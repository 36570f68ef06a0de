// One run at a time per Documents location: a second start while the
// catalogue is up says so and ends by itself without touching anything.
#include "login.h"
#include "lifecycle_support.h"
#include "safekeeping.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Lifecycle;

namespace {

// Every file and folder below the Documents location with its bytes and time.
QMap<QString, QString> documentsState()
{
    QMap<QString, QString> state;
    QDirIterator it(docs(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        state.insert(path, info.lastModified().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                               + QString::fromLatin1(readAll(path).toBase64()));
    }
    return state;
}

} // namespace

class TestRunLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondRunEndsByItself_data();
    void secondRunEndsByItself();

private:
    QScopedPointer<TestSupport::ScriptedDialogs> dialogs;
};

void TestRunLock::init()
{
    TestSupport::clearDocuments();
    setMemorySettings({});
    dialogs.reset(new TestSupport::ScriptedDialogs);
}

void TestRunLock::cleanup()
{
    dialogs.reset();
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
}

void TestRunLock::secondRunEndsByItself_data()
{
    QTest::addColumn<bool>("oldLock");
    QTest::newRow("first run just started") << false;
    // QLockFile's default would take the lock from a run this old.
    QTest::newRow("first run up for an hour") << true;
}

void TestRunLock::secondRunEndsByItself()
{
    QFETCH(bool, oldLock);
    QVERIFY(writeFile(archivePath(), catalogueArchive(20)));
    QScopedPointer<Login> first(new Login);
    first->show();
    QCOMPARE(statusText(*first), QStringLiteral("Connected..."));
    QVERIFY(addRecord(QStringLiteral("First")));
    const QString lock = Safekeeping::runLockPath(docs());
    QVERIFY(QFileInfo::exists(lock));
    if (oldLock) {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(QFileInfo(lock).lastModified() < QDateTime::currentDateTime().addSecs(-3000));
    }
    const QMap<QString, QString> before = documentsState();

    QProcess second;
    QVERIFY(startChild(&second, {QStringLiteral("--second")}));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QStringList boxes = QString::fromUtf8(second.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(QLatin1String("box\ttLoom\ttLoom is already running")), qPrintable(boxes.first()));
    QCOMPARE(documentsState(), before);

    // The first run goes on and packs its catalogue at its close.
    QCOMPARE(runInEventLoop([&] { trigger(*first, "actionQuit_tLoom"); }), 0);
    first.reset();
    QCOMPARE(dialogs->boxCount(), 0);
    QVERIFY(!QFileInfo::exists(folder()));
    QVERIFY(!QFileInfo::exists(lock));
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), catalogueNames(20) << QStringLiteral("First"));
}

QTEST_MAIN(TestRunLock)
#include "tst_runlock.moc"
