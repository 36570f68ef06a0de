#ifndef PRINTING_H
#define PRINTING_H

#include <QHash>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

class QTextDocument;

// File > Print: the catalogue table as HTML, laid out as a rich-text document
// and written as an A4 PDF file. Knows nothing of widgets: the window hands
// over the texts its table shows.
namespace Printing {

// What a picture cell shows: its picture, and the file that was read from
// or stored to, or an empty text when it shows the placeholder.
struct CellPicture
{
    QPixmap picture;
    QString file;
};

// What the catalogue table shows at the moment of printing.
struct TableText
{
    QStringList headers;            // header text of every table column
    QVector<bool> hidden;           // per table column: hidden by the view
    QVector<QStringList> cells;     // per row, per table column: the display text
    QVector<CellPicture> pictures;  // per row, when known: what its picture cell shows
};

// Pictures the print takes from the table instead of reading them, by the
// path of the file an image element names.
using Pictures = QHash<QString, QPixmap>;

// The table's own pictures for the files they were read from. A row whose
// cell shows the placeholder gets no image element, so it needs none.
Pictures tablePictures(const TableText &table);

// The column that carries the record's picture, and the one that names it.
constexpr int NameColumn = 0;
constexpr int PictureColumn = 1;

// A display text with its white space simplified, as it goes into the print.
QString cellText(const QString &display);

// Stretches between two line-break opportunities longer than this many
// UTF-16 units are taken for ones that no line of the print holds.
constexpr int LongestUnbrokenRun = 128;
constexpr QChar ZeroWidthSpace = QChar(0x200B);

// `text` with a zero-width space between the graphemes of every stretch
// longer than LongestUnbrokenRun that offers no line-break opportunity, so
// that the table layout may break it anywhere without searching for an
// opportunity on every line; other texts come back unchanged.
QString breakable(const QString &text);

// The picture a row's image element names when its picture cell has no
// text: the path between double quotes, as the debug log shows it.
QString picturePath(const QString &documents, const QString &name);

// The HTML text of the table, one line per element line, every cell and
// header text escaped and every cell text made breakable(). While the
// picture column is visible, each row's picture path goes to the debug log
// just before its image element is built; the image element itself names,
// as an encoded file URL, the record's own picture: the file its picture
// cell shows (none for the placeholder), or where the row's picture is not
// known, the file the table's lookup finds under the Name as the cell holds
// it (PictureReader::openPicture), else that Name's picture path. A row
// whose name does not stay in Images (Catalogue::nameStaysInFolder) gets none.
QString tableHtml(const TableText &table, const QString &documents);

// Size of a page's printable area in the document's own layout units (the
// units the document has without a paint device), for the default page of
// the PDF writer: A4 at the writer's default resolution and margins.
QSizeF pageBodySize();

// Gives `document` the HTML and lays it out on pages of pageBodySize(), as
// the PDF gets them. Returns the number of pages. Every image element gets
// its picture from `pictures` or else through the bounded reader, cut to
// the part a cell shows (RecordRows::cellImage), before anything is laid
// out; an element whose
// picture is refused, missing or null there is taken out, so the document
// never reads a file itself.
int layOut(QTextDocument *document, const QString &html, const Pictures &pictures = Pictures());

// Lays the HTML out and writes every page of it to the PDF file `path`,
// which it replaces only once the new file is whole: it is written beside it
// under a hidden temporary name and renamed over it (over a symbolic link
// too, never through it). False when the file cannot be written; the
// earlier file then stays as it was.
bool writePdf(const QString &html, const QString &path, const Pictures &pictures = Pictures());

} // namespace Printing

#endif // PRINTING_H
