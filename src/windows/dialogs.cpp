#include "dialogs.h"

#include <QFileDialog>

namespace Dialogs {

Script &script()
{
    static Script s;
    return s;
}

void resetScript(bool active)
{
    script() = Script();
    script().active = active;
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text)
{
    // Qt's static function guesses the text format and would render HTML and
    // open its links; the texts include the database's own error messages,
    // which a received catalogue can make say anything. The box is made the
    // same way in the script mode, so a test reads back what it would show.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    Script &s = script();
    if (s.active) {
        s.boxes.append({box.windowTitle(), box.text(), box.textFormat()});
        return QMessageBox::Ok;
    }
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter, QString *selectedFilter)
{
    Script &s = script();
    if (s.active) {
        FileRequest request;
        request.caption = caption;
        request.dir = dir;
        request.filter = filter;
        request.hadSelectedFilter = selectedFilter != nullptr;
        if (selectedFilter)
            request.selectedFilter = *selectedFilter;
        s.fileRequests.append(request);
        return s.fileNames.isEmpty() ? QString() : s.fileNames.takeFirst();
    }
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

} // namespace Dialogs
