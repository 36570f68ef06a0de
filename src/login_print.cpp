// File > Print: the catalogue table as a PDF file.
#include "login.h"
#include "ui_login.h"

#include "catalogue.h"
#include "printing.h"

#include <QAbstractItemModel>
#include <QTableWidget>

void Login::on_actionPrint_triggered()
{
    const QTableWidget *table = ui->tableWidget;
    const QAbstractItemModel *model = table->model();
    const int rows = model->rowCount();
    const int columns = model->columnCount();

    Printing::TableText text;
    for (int column = 0; column < columns; ++column) {
        text.headers << model->headerData(column, Qt::Horizontal).toString();
        text.hidden << table->isColumnHidden(column);
    }
    text.cells.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < columns; ++column)
            cells << model->index(row, column).data().toString();
        text.cells << cells;
    }

    // Nothing is reported: a print that cannot be written just leaves no file.
    Printing::writePdf(Printing::tableHtml(text, Login::Downloadfolder),
                       Catalogue::printPath(Login::Downloadfolder));
}
