// The maker's web page is one build setting: the About button and the help
// page's Contacts name it.
#include "about1.h"
#include "help1.h"
#include "testsupport.h"

#include <QPushButton>
#include <QScopedPointer>
#include <QTextBrowser>
#include <QtTest>

class TestWebPage : public QObject
{
    Q_OBJECT

private slots:
    void aboutNamesConfiguredAddress();
    void helpPageNamesConfiguredAddress();
};

// tst_windows checks that the button opens the address it names.
void TestWebPage::aboutNamesConfiguredAddress()
{
    QScopedPointer<QWidget> parent(new QWidget);
    auto *about = new About1(parent.data());
    QCOMPARE(about->findChild<QPushButton *>(QStringLiteral("pushButton"))->text(), QStringLiteral(TLOOM_WEBPAGE_TEXT));
}

void TestWebPage::helpPageNamesConfiguredAddress()
{
    QScopedPointer<QWidget> parent(new QWidget);
    auto *help = new Help1(parent.data());
    const QString page = help->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText();
    const QString contacts = page.mid(page.lastIndexOf(QLatin1String("Contacts")));
    QStringList lines;
    for (const QString &line : contacts.split(QLatin1Char('\n')))
        lines << line.trimmed();
    QVERIFY2(lines.contains(QStringLiteral("Web page: " TLOOM_WEBPAGE_TEXT)), qPrintable(contacts));
}

QTEST_MAIN(TestWebPage)
#include "tst_webpage.moc"
