/*
 * Helpers for tests that drive a Login window over a freshly installed template catalogue. start()
 * must run first, because every helper reaches through window or sources. stop() destroys both
 * again. The table helpers find a row by the text in its column 0.
 */
#include "recordwindow.h"

#include <QImage>
#include <QSqlDatabase>
#include <QtTest>

void RecordWindowTest::start()
{
    TestSupport::installTemplateCatalogue();
    // Holds the files a test chooses from outside the catalogue. It is removed with its contents
    // when reset in stop().
    sources.reset(new QTemporaryDir);
    QVERIFY(sources->isValid());
    window.reset(new Login);
    refill();
}

void RecordWindowTest::stop()
{
    window.reset();
    sources.reset();
    // Checks that destroying the window left no default database connection registered.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
}

void RecordWindowTest::press(const char *button)
{
    auto *widget = window->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY2(widget, button);
    QTest::mouseClick(widget, Qt::LeftButton);
}

void RecordWindowTest::refill()
{
    // Calls RefreshTable by name through the meta-object system, so it must be a slot or
    // invokable. The check fails when no such method is found.
    QVERIFY(QMetaObject::invokeMethod(window.data(), "RefreshTable"));
}

int RecordWindowTest::rowOf(const QString &name) const
{
    // A linear scan that returns the first match, so with duplicate names the topmost row wins.
    for (int row = 0; row < table()->rowCount(); ++row) {
        if (cell(row, 0) == name)
            return row;
    }
    return -1;
}

int RecordWindowTest::select(const QString &name)
{
    const int row = rowOf(name);
    if (row >= 0)
        table()->selectRow(row);
    return row;
}

QString RecordWindowTest::cell(int row, int column) const
{
    QTableWidgetItem *item = table()->item(row, column);
    // A cell without an item reads as empty text.
    return item ? item->text() : QString();
}

void RecordWindowTest::setCell(int row, int column, const QString &text)
{
    table()->item(row, column)->setText(text);
}

QString RecordWindowTest::source(const QString &fileName, const QByteArray &bytes)
{
    const QString path = sources->filePath(fileName);
    if (!RecordFiles::writeFile(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

QString RecordWindowTest::greenPicture()
{
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString path = sources->filePath(QStringLiteral("green.png"));
    // Returns empty text when the save fails, which callers can check.
    return picture.save(path) ? path : QString();
}

QByteArray RecordWindowTest::face34Picture(bool store)
{
    const QString path = RecordFiles::images(QStringLiteral("Face34.png"));
    if (store) {
        QImage old(144, 168, QImage::Format_RGB32);
        old.fill(Qt::yellow);
        // Overwrites Face34's picture file in the Images folder before it is read back.
        if (!old.save(path))
            qWarning("cannot write %s", qPrintable(path));
    }
    return RecordFiles::readFile(path);
}
