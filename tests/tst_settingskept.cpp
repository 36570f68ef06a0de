// Install settings confirmed in Preferences survive a run that is killed
// before it can shut down.
#include "login.h"
#include "preferences1.h"
#include "testsupport.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopedPointer>
#include <QtTest>

// Runs one case that needs two processes: a child run that gets killed, then a fresh Login in this
// process.
class TestSettingsKept : public QObject
{
    Q_OBJECT

private slots:
    void killedRunKeepsConfirmedSettings();
};

// The child is started from the path in TLOOM_SETTINGS_CHILD with the four values as arguments. It
// is killed after it reports it is up. Then the archive must be byte for byte as it was, settings
// rows 2, 3, 7 and 8 must hold the values, and a new Login must read them back.
void TestSettingsKept::killedRunKeepsConfirmedSettings()
{
    TestSupport::clearDocuments();
    const QString archive = TestSupport::documents() + QLatin1String("/Loomcase.lcv");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable marks the run as the test's child, and the offscreen platform lets it make
    // windows without a display.
    environment.insert(QStringLiteral("TLOOM_SETTINGS_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList confirmed = {"10.4.4.4", "/opt/sdk/pebble", "Pebble 9F9F", "1"};
    child.start(QStringLiteral(TLOOM_SETTINGS_CHILD), confirmed);
    QVERIFY(child.waitForStarted(30000));
    QByteArray output;
    // Output can arrive in pieces, so the loop reads until a whole line is there or 30 seconds
    // pass with nothing new.
    while (!output.contains('\n') && child.waitForReadyRead(30000))
        output += child.readAllStandardOutput();
    QCOMPARE(output, QByteArray("up 0\n"));
    QFile packed(archive);
    QVERIFY(packed.open(QIODevice::ReadOnly));
    // The archive is read while the child is still alive, so the later comparison shows that
    // neither the run nor the kill packed anything.
    const QByteArray archiveBefore = packed.readAll();
    packed.close();
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    // kill() stops the child without letting it shut down, so Qt reports CrashExit; a normal exit
    // would mean the shutdown path ran after all.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Nothing was packed: the settings are in the working folder's database.
    QVERIFY(packed.open(QIODevice::ReadOnly));
    QCOMPARE(packed.readAll(), archiveBefore);
    QCOMPARE(TestSupport::rows(QStringLiteral("SELECT N1 FROM Nastroyki WHERE rowid IN (2, 3, 7, 8) ORDER BY rowid")),
             (QList<QStringList>{{confirmed.at(0)}, {confirmed.at(1)}, {confirmed.at(2)}, {confirmed.at(3)}}));

    // The next run starts from that folder and reads them.
    Login::PebbleIP = Login::SDKPath = Login::PebbleMac = Login::Method = QString();
    QScopedPointer<Login> next(new Login);
    next->show();
    QCOMPARE((QStringList{Login::PebbleIP, Login::SDKPath, Login::PebbleMac, Login::Method}), confirmed);
    // Opening Preferences must show the same stored phone IP in its field.
    next->findChild<QAction *>(QStringLiteral("actionPreferences"))->trigger();
    QCOMPARE(next->findChild<Preferences1 *>()->findChild<QLineEdit *>(QStringLiteral("IPAddresField"))->text(),
             confirmed.at(0));
}

QTEST_MAIN(TestSettingsKept)
#include "tst_settingskept.moc"
