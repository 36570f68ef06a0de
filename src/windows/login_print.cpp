// File > Print: the catalogue table as a PDF file.
#include "login.h"
#include "ui_login.h"

#include "catalogue.h"
#include "printing.h"
#include "recordrows.h"

#include <QAbstractItemModel>
#include <QTableWidget>

// Copies everything the PDF needs out of the table's model first: each column's header and hidden
// flag, each row's cell texts, and each row's picture with its stored file.
void Login::on_actionPrint_triggered()
{
    const QTableWidget *table = ui->tableWidget;
    const QAbstractItemModel *model = table->model();
    const int rows = model->rowCount();
    const int columns = model->columnCount();

    Printing::TableText text;
    for (int column = 0; column < columns; ++column) {
        text.headers << model->headerData(column, Qt::Horizontal).toString();
        // Hidden columns are recorded rather than skipped, so headers, hidden flags and every
        // row's cells all stay indexed by model column.
        text.hidden << table->isColumnHidden(column);
    }
    text.cells.reserve(rows);
    text.pictures.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < columns; ++column)
            cells << model->index(row, column).data().toString();
        text.cells << cells;
        // The picture comes from the decoration of the picture column; a row whose cell has no
        // stored file gives an empty file text.
        const QModelIndex picture = model->index(row, Printing::PictureColumn);
        text.pictures << Printing::CellPicture{picture.data(Qt::DecorationRole).value<QPixmap>(),
                                               picture.data(RecordRows::PictureFileRole).toString()};
    }

    // Nothing is reported: a print that cannot be written leaves the earlier file.
    const QString documents = Login::Downloadfolder;
    Printing::writePdf(Printing::tableHtml(text, documents), Catalogue::printPath(documents),
                       Printing::tablePictures(text));
}
