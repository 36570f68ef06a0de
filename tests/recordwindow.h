#ifndef RECORDWINDOW_H
#define RECORDWINDOW_H

#include "login.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>

#include "testsupport.h"

// Files, records and a catalogue window on the template catalogue, shared by
// the tests that drive the record buttons.
namespace RecordFiles {

inline const QString Filter = QStringLiteral("All files (*.*);;Pebble apps and watchfaces (*.pbw)");
// What Qt's SQLite layer reports for a query that was never given a statement.
inline const QString EmptyStatementError = QStringLiteral("No query Unable to fetch row");
inline const QRegularExpression TimeKeyPattern(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d(-\\d+)?$"));

inline QString watchfaces(const QString &file = QString())
{
    return TestSupport::workingFolder() + QLatin1String("/Watchfaces/") + file;
}

inline QString images(const QString &file = QString())
{
    return TestSupport::workingFolder() + QLatin1String("/Images/") + file;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

inline QStringList filesIn(const QString &folder)
{
    return sorted(QDir(folder).entryList(QDir::Files | QDir::Hidden));
}

// Everything stored in both record tables, so a test can see that nothing changed.
inline QList<QStringList> allRecords()
{
    return TestSupport::rows(QStringLiteral(
        "select 'F', Name, O1, O2, O3, O4, O5, O6, O7, MyID from WatchFace union all "
        "select 'A', Name, O1, O2, O3, O4, O5, O6, O7, MyID from WatchApp order by 1, 10, 2"));
}

} // namespace RecordFiles

class RecordWindowTest : public QObject
{
protected:
    // A fresh template catalogue and a window that lists its watchfaces.
    void start();
    void stop();

    QTableWidget *table() const { return window->findChild<QTableWidget *>(QStringLiteral("tableWidget")); }
    void press(const char *button);
    void refill();
    int rowOf(const QString &name) const;
    // Selects the row of `name` and returns it, or -1 when no row has it.
    int select(const QString &name);
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    // A file to choose, outside the catalogue.
    QString source(const QString &fileName, const QByteArray &bytes = "package");
    // A 20 x 20 green picture to choose, or an empty text when it could not be written.
    QString greenPicture();
    // With `store`, gives Face34 a stored picture (144 x 168, yellow); then
    // the bytes of Face34's picture file, empty when it has none.
    QByteArray face34Picture(bool store);

    QScopedPointer<Login> window;
    QScopedPointer<QTemporaryDir> sources;
};

#endif // RECORDWINDOW_H
