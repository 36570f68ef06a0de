/*
 * Sends message boxes and open-file dialogs through one shared script: while it is active, each
 * call is recorded in the script and answered from it; otherwise the real Qt dialog is shown.
 */
#include "dialogs.h"

#include <QFileDialog>

namespace Dialogs {

Script &script()
{
    // Built on first use and shared by every caller.
    static Script s;
    return s;
}

void resetScript(bool active)
{
    // Clears recorded boxes, requests and queued names before setting the flag.
    script() = Script();
    script().active = active;
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text)
{
    Script &s = script();
    if (s.active) {
        s.boxes.append({title, text});
        return QMessageBox::Ok;
    }
    return QMessageBox::critical(parent, title, text);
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
        // Queued names answer one call each, in order; once none are left, an empty text comes
        // back, as from a cancelled dialog.
        return s.fileNames.isEmpty() ? QString() : s.fileNames.takeFirst();
    }
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

} // namespace Dialogs
