#ifndef DIALOGS_H
#define DIALOGS_H

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// The modal dialogs the windows use. In the program the file dialog is Qt's
// own static function with the same arguments, and a message box is Qt's
// standard box with its text shown as plain text; a test switches on the
// script mode and then queues answers and reads back what would have been
// shown, so no test ever waits on a modal box.
namespace Dialogs {

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text);

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter, QString *selectedFilter = nullptr);

struct ShownBox
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

struct FileRequest
{
    QString caption;
    QString dir;
    QString filter;
    QString selectedFilter; // what the caller had preset, empty when none was passed
    bool hadSelectedFilter = false;
};

// Test script. While scripted, no real dialog opens: message boxes are
// recorded and answered OK, file dialogs take the next queued file name
// (an empty text, a cancel, when the queue is empty).
struct Script
{
    bool active = false;
    QStringList fileNames;
    QList<ShownBox> boxes;
    QList<FileRequest> fileRequests;
};

Script &script();
void resetScript(bool active);

} // namespace Dialogs

#endif // DIALOGS_H
