// The maker's web page is one build setting: the About button names and
// opens it, and the help page's Contacts name it.
#include "about1.h"
#include "help1.h"
#include "testsupport.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QScopedPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QtTest>

class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestWebPage : public QObject
{
    Q_OBJECT

private slots:
    void aboutNamesAndOpensConfiguredAddress();
    void helpPageNamesConfiguredAddress();
};

void TestWebPage::aboutNamesAndOpensConfiguredAddress()
{
    QScopedPointer<QWidget> parent(new QWidget);
    auto *about = new About1(parent.data());
    auto *link = about->findChild<QPushButton *>(QStringLiteral("pushButton"));
    QCOMPARE(link->text(), QStringLiteral(TLOOM_WEBPAGE_TEXT));

    UrlRecorder recorder;
    const QString scheme = QUrl(QStringLiteral(TLOOM_WEBPAGE_URL)).scheme();
    QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    link->click();
    QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(QStringLiteral(TLOOM_WEBPAGE_URL))});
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
