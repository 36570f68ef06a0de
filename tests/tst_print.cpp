/*
 * Exercises printing end to end. Printing::tableHtml turns a TableText (headers, hidden flags and
 * cells) into HTML, and Printing::layOut and writePdf lay that out as pages. The Login window's
 * print action drives both from the table it shows. Data-driven slots compare the HTML line by
 * line along with the logged picture paths. The PDF slots fill a template catalogue through SQL
 * and image files, trigger the print through the window, then read myfile.pdf back with the
 * PdfTools helpers and qpdf. init clears Documents before every slot and data row, so no earlier
 * PDF is carried over.
 */
#include "hugepictures.h"
#include "lifecycle_support.h"
#include "login.h"
#include "pdftools.h"
#include "printing.h"
#include "testsupport.h"

#include <QAction>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QtTest>

#include <sys/stat.h>

#include <csignal>
#include <sys/resource.h>

using namespace PdfTools;

namespace {

// Nine column titles in the table's column order. table() hides index 8 (MyID) by default, so
// FullHeader lists only the first eight.
const QStringList Headers = {"Name", "Screenshot", "Description", "Link", "Version",
                             "Developer", "Category", "Comentary", "MyID"};

// Builds a TableText over Headers, marking each column hidden if its index is in `hidden`. The
// default {8} leaves out only MyID. Cells are taken as given, so each row should hold nine texts
// to line up with the headers.
Printing::TableText table(const QVector<QStringList> &cells, const QVector<int> &hidden = {8})
{
    Printing::TableText text;
    text.headers = Headers;
    for (int column = 0; column < Headers.size(); ++column)
        text.hidden << hidden.contains(column);
    text.cells = cells;
    return text;
}

// The fixed preamble every tableHtml result starts with, one element per output line.
// expectedLines puts it ahead of the header line.
const char *const Head[] = {
    "<html>",
    "<head>",
    "<meta Content=\"Text/html; charset=Windows-1251\">",
    "<title>1111</title>",
    "</head>",
    "<body bgcolor=#ffffff link=#5000A0>",
    "<table border=1 cellspacing=0 cellpadding=2>",
};

// The expected output split at newlines: the preamble, the thead line, one line per row, then the
// three closing tags. html() compares against this after dropping the final newline.
QStringList expectedLines(const QString &header, const QStringList &rows)
{
    QStringList lines;
    for (const char *line : Head)
        lines << QLatin1String(line);
    lines << header << rows << QStringLiteral("</table>") << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines;
}

// The header line for the default hidden set: eight th cells, with MyID missing because column 8
// is hidden.
const QString FullHeader = QStringLiteral(
    "<thead><tr bgcolor=#f0f0f0><th>Name</th><th>Screenshot</th><th>Description</th><th>Link</th>"
    "<th>Version</th><th>Developer</th><th>Category</th><th>Comentary</th></tr></thead>");

// The file the window's print and these tests' writePdf calls write to. init clears this folder
// before every test.
QString pdfPath()
{
    return TestSupport::documents() + QLatin1String("/myfile.pdf");
}


// Zero-padded record name, e.g. 7 gives Rec0007. It matches the printf('Rec%04d', i) in the
// catalogue SQL, so picture files and database names agree.
QString recordName(int i)
{
    return QStringLiteral("Rec%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Every catalogue record's description. The PDF tests count its word "<b>&" to locate rows, which
// also shows that the markup is printed as text.
const QString Description = QStringLiteral("Bold <b>& plain");

// One more than the longest stretch the print leaves as it is.
constexpr int LongRun = Printing::LongestUnbrokenRun + 1;

// A catalogue of `count` watchfaces named Rec0001.., each with its own picture.
void makeCatalogue(int count)
{
    // Installing the template and then deleting every WatchFace row gives an empty catalogue
    // before any records are added.
    TestSupport::installTemplateCatalogue();
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM WatchFace")));
    // The guard is needed because the recursive CTE's base SELECT always yields i = 1, so count 0
    // would still insert Rec0001.
    if (count > 0) {
        // One statement inserts rows 1..count, binding count to the CTE limit and Description to
        // O2. MyID becomes key1, key2, and so on.
        QVERIFY(TestSupport::exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
            "SELECT printf('Rec%04d', i), '', ?, 'https://example.org/' || i, '1.' || i, 'Maker', "
            "'Sport', 'Nice', 'key' || i FROM n"), {count, Description}));
    }
    // One 144x168 PNG per record, each with its own hue (i * 37 mod 360, so i = 10 gives 10). The
    // PDF tests match printed images by this size.
    const QString images = TestSupport::workingFolder() + QLatin1String("/Images/");
    for (int i = 1; i <= count; ++i) {
        QImage picture(144, 168, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 37 % 360, 200, 200));
        QVERIFY(picture.save(images + recordName(i) + QLatin1String(".png")));
    }
}

// Finds the window's watchface table by its object name.
QTableWidget *tableOf(Login &w)
{
    return w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
}

void showWatchfaces(Login &w)
{
    // Triggers the first action of the main toolbar to show the watchface table. Tests call this
    // before reading rowCount or printing.
    w.findChild<QToolBar *>(QStringLiteral("mainToolBar"))->actions().first()->trigger();
}

void print(Login &w)
{
    // Triggers the window's print action. pdf() checks that it writes pdfPath without opening a
    // dialog or asking for a file.
    w.findChild<QAction *>(QStringLiteral("actionPrint"))->trigger();
}

// The document the print lays out, for the page count it needs.
int neededPages(const Printing::TableText &text)
{
    // Lays out the same HTML the print builds, in a fresh QTextDocument, and returns the page
    // count layOut gives. The local LogCapture collects the picture debug lines that tableHtml
    // writes here.
    QTextDocument document;
    TestSupport::LogCapture quiet;
    return Printing::layOut(&document, Printing::tableHtml(text, TestSupport::documents()));
}

// Rebuilds a TableText from what the widget shows: item texts row by row, an empty text for cells
// without an item, and the indexes of hidden columns. The headers come from Headers, not from the
// widget.
Printing::TableText tableText(QTableWidget *widget)
{
    QVector<QStringList> cells;
    for (int row = 0; row < widget->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < widget->columnCount(); ++column)
            texts << (widget->item(row, column) ? widget->item(row, column)->text() : QString());
        cells << texts;
    }
    QVector<int> hidden;
    for (int column = 0; column < widget->columnCount(); ++column) {
        if (widget->isColumnHidden(column))
            hidden << column;
    }
    return table(cells, hidden);
}

} // namespace

// Registers TableText so QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(Printing::TableText)

class TestPrint : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void html_data();
    void html();
    void breakable_data();
    void breakable();
    void longTextsWrapInsideThePage();
    void longUnbrokenTextKeepsEveryCharacter();
    void namesOutsideImagesPrintNoPicture_data();
    void namesOutsideImagesPrintNoPicture();
    void pdf_data();
    void pdf();
    void hiddenColumnsAreLeftOut();
    void earlierFileIsReplaced();
    void unwritableFileIsSilent();
    void refusedPicturesPrintNone_data();
    void refusedPicturesPrintNone();
    void tablePicturesAreNotReadAgain();
    void ownPictureIsPrinted_data();
    void ownPictureIsPrinted();
    void failedPrintKeepsEarlierFile_data();
    void failedPrintKeepsEarlierFile();
    void linkIsReplacedNotWrittenThrough();
};

// Runs before every test function and data row, so each one starts with an empty Documents folder.
void TestPrint::init()
{
    TestSupport::clearDocuments();
}

// Each row gives a TableText, the Documents path passed to tableHtml, the expected output lines,
// and the expected debug lines (one per row whose picture column is shown, naming the picture
// path).
void TestPrint::html_data()
{
    QTest::addColumn<Printing::TableText>("text");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("debugLines");

    // With no cells, the output is the preamble, the header and the closing tags, and nothing is
    // logged.
    QTest::newRow("empty table: header only")
        << table({}) << QStringLiteral("/docs") << expectedLines(FullHeader, {}) << QStringList();

    QTest::newRow("one row, picture path from the name")
        << table({{"Face", "", "Desc", "http://x", "1.0", "Dev", "Cat", "Com", "key"}}) << QStringLiteral("/docs")
        << expectedLines(FullHeader, {QStringLiteral(
               "<tr><td bkcolor=0>Face</td><td bkcolor=0>&nbsp;</td><img src=\"file:///docs/Loomcase/Images/Face.png\">"
               "<td bkcolor=0>Desc</td><td bkcolor=0>http://x</td><td bkcolor=0>1.0</td><td bkcolor=0>Dev</td>"
               "<td bkcolor=0>Cat</td><td bkcolor=0>Com</td></tr>")})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/Face.png\"")};

    // Cell texts are simplified and then HTML-escaped ('  A <b>&  B ' becomes 'A &lt;b&gt;&amp;
    // B'). The src keeps the raw name, percent-encoded with & as &amp;, while the logged path uses
    // the simplified name.
    QTest::newRow("markup in texts is escaped, white space simplified but not in the picture, blank cell is nbsp")
        << table({{"  A <b>&  B ", "", "x<y & \"q\"", "   ", "", "", "", "", "k"}}) << QStringLiteral("/docs")
        << expectedLines(FullHeader, {QStringLiteral(
               "<tr><td bkcolor=0>A &lt;b&gt;&amp; B</td><td bkcolor=0>&nbsp;</td>"
               "<img src=\"file:///docs/Loomcase/Images/%20%20A%20%3Cb%3E&amp;%20%20B%20.png\">"
               "<td bkcolor=0>x&lt;y &amp; &quot;q&quot;</td><td bkcolor=0>&nbsp;</td><td bkcolor=0>&nbsp;</td>"
               "<td bkcolor=0>&nbsp;</td><td bkcolor=0>&nbsp;</td><td bkcolor=0>&nbsp;</td></tr>")})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/A <b>& B.png\"")};

    // Text typed into the picture cell is simplified to 'my pic.png' and used as the src. The
    // debug line still names the Images file built from the name under '/d&d'.
    QTest::newRow("text typed into the picture cell is the image source, quoted")
        << table({{"Face", " my pic.png ", "", "", "", "", "", "", "k"}}) << QStringLiteral("/d&d")
        << expectedLines(FullHeader, {QStringLiteral(
               "<tr><td bkcolor=0>Face</td><td bkcolor=0>my pic.png</td><img src=\"my pic.png\">"
               "<td bkcolor=0>&nbsp;</td><td bkcolor=0>&nbsp;</td><td bkcolor=0>&nbsp;</td>"
               "<td bkcolor=0>&nbsp;</td><td bkcolor=0>&nbsp;</td><td bkcolor=0>&nbsp;</td></tr>")})
        << QStringList{QStringLiteral("\"/d&d/Loomcase/Images/Face.png\"")};

    // Only Name and Screenshot are visible here. The '&' in the Documents path becomes &amp;
    // inside the src, and the debug line keeps it raw.
    QTest::newRow("Documents path with markup is escaped in the source only")
        << table({{"F", "", "", "", "", "", "", "", "k"}}, {2, 3, 4, 5, 6, 7, 8}) << QStringLiteral("/a&b")
        << expectedLines(QStringLiteral("<thead><tr bgcolor=#f0f0f0><th>Name</th><th>Screenshot</th></tr></thead>"),
                         {QStringLiteral("<tr><td bkcolor=0>F</td><td bkcolor=0>&nbsp;</td>"
                                         "<img src=\"file:///a&amp;b/Loomcase/Images/F.png\"></tr>")})
        << QStringList{QStringLiteral("\"/a&b/Loomcase/Images/F.png\"")};

    // Rows keep their order. With columns 3 to 7 hidden, MyID (8) is shown, so its header and the
    // keys come last in each row.
    QTest::newRow("rows in table order, hidden columns left out, key shown when visible")
        << table({{"One", "", "D1", "", "", "", "", "", "k1"}, {"Two", "", "D2", "", "", "", "", "", "k2"}},
                 {3, 4, 5, 6, 7})
        << QStringLiteral("/docs")
        << expectedLines(QStringLiteral("<thead><tr bgcolor=#f0f0f0><th>Name</th><th>Screenshot</th>"
                                        "<th>Description</th><th>MyID</th></tr></thead>"),
                         {QStringLiteral("<tr><td bkcolor=0>One</td><td bkcolor=0>&nbsp;</td>"
                                         "<img src=\"file:///docs/Loomcase/Images/One.png\"><td bkcolor=0>D1</td>"
                                         "<td bkcolor=0>k1</td></tr>"),
                          QStringLiteral("<tr><td bkcolor=0>Two</td><td bkcolor=0>&nbsp;</td>"
                                         "<img src=\"file:///docs/Loomcase/Images/Two.png\"><td bkcolor=0>D2</td>"
                                         "<td bkcolor=0>k2</td></tr>")})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/One.png\""),
                       QStringLiteral("\"/docs/Loomcase/Images/Two.png\"")};

    // Hiding column 1 removes both the img element and the debug line for that row.
    QTest::newRow("picture column hidden: no image, no debug line")
        << table({{"Face", "", "Desc", "", "", "", "", "", "k"}}, {1, 3, 4, 5, 6, 7, 8}) << QStringLiteral("/docs")
        << expectedLines(QStringLiteral("<thead><tr bgcolor=#f0f0f0><th>Name</th><th>Description</th></tr></thead>"),
                         {QStringLiteral("<tr><td bkcolor=0>Face</td><td bkcolor=0>Desc</td></tr>")})
        << QStringList();

    // With Name hidden, the src is still built from the raw ' My   Face ', every blank becoming
    // %20. The debug line uses the simplified 'My Face'.
    QTest::newRow("name column hidden: picture still from the name as the cell holds it")
        << table({{" My   Face ", "", "Desc", "", "", "", "", "", "k"}}, {0, 3, 4, 5, 6, 7, 8})
        << QStringLiteral("/docs")
        << expectedLines(QStringLiteral("<thead><tr bgcolor=#f0f0f0><th>Screenshot</th><th>Description</th></tr></thead>"),
                         {QStringLiteral("<tr><td bkcolor=0>&nbsp;</td>"
                                         "<img src=\"file:///docs/Loomcase/Images/%20My%20%20%20Face%20.png\">"
                                         "<td bkcolor=0>Desc</td></tr>")})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/My Face.png\"")};

    // Header texts go through the same escaping as cells: 'Notes <&>' becomes 'Notes
    // &lt;&amp;&gt;' in place of Description.
    Printing::TableText markedHeader = table({});
    markedHeader.headers[2] = QStringLiteral("Notes <&>");
    QTest::newRow("header texts are escaped")
        << markedHeader << QStringLiteral("/docs")
        << expectedLines(QString(FullHeader).replace(QLatin1String("<th>Description</th>"),
                                                     QLatin1String("<th>Notes &lt;&amp;&gt;</th>")), {})
        << QStringList();

    // Name, picture and description only.
    const QVector<int> threeColumns = {3, 4, 5, 6, 7, 8};
    // The header shared by the rows below, where only columns 0 to 2 are visible.
    const QString threeHeader = QStringLiteral(
        "<thead><tr bgcolor=#f0f0f0><th>Name</th><th>Screenshot</th><th>Description</th></tr></thead>");
    // A name with '..' segments gets no img element. The Screenshot cell's &nbsp; remains, and the
    // unresolved path is still logged.
    QTest::newRow("name climbing out of Images: no image element, the path still logged")
        << table({{"../../../../somewhere/secret", "", "D", "", "", "", "", "", "k"}}, threeColumns)
        << QStringLiteral("/docs")
        << expectedLines(threeHeader, {QStringLiteral("<tr><td bkcolor=0>../../../../somewhere/secret</td>"
                                                      "<td bkcolor=0>&nbsp;</td><td bkcolor=0>D</td></tr>")})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/../../../../somewhere/secret.png\"")};

    // The name '..' alone is refused too. Its logged path reads '...png' because '.png' is
    // appended straight to '..'.
    QTest::newRow("name \"..\": no image element")
        << table({{"..", "", "D", "", "", "", "", "", "k"}}, threeColumns) << QStringLiteral("/docs")
        << expectedLines(threeHeader, {QStringLiteral("<tr><td bkcolor=0>..</td><td bkcolor=0>&nbsp;</td>"
                                                      "<td bkcolor=0>D</td></tr>")})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/...png\"")};

    // The source is read as a URL: an escape in the name must stay two
    // characters of the file name, not become a slash.
    QTest::newRow("escaped slash, '#' and '?' in a name stay in the file name")
        << table({{"..%2F..%2Fsecret #1?", "", "D", "", "", "", "", "", "k"}}, threeColumns)
        << QStringLiteral("/docs")
        << expectedLines(threeHeader, {QStringLiteral(
               "<tr><td bkcolor=0>..%2F..%2Fsecret #1?</td><td bkcolor=0>&nbsp;</td>"
               "<img src=\"file:///docs/Loomcase/Images/..%252F..%252Fsecret%20%231%3F.png\"><td bkcolor=0>D</td></tr>")})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/..%2F..%2Fsecret #1?.png\"")};

    // A name and description one character past LongestUnbrokenRun get ZeroWidthSpace between
    // their characters. The src and the debug path keep the plain run, and the short word after
    // the blank stays as it is. Splitting on an empty string with SkipEmptyParts yields the single
    // characters.
    const QString longRun(LongRun, QLatin1Char('x'));
    QStringList graphemes = longRun.split(QString(), Qt::SkipEmptyParts);
    QTest::newRow("long unbroken texts get a break opportunity between their characters, the name's path not")
        << table({{longRun, "", longRun + QLatin1String(" <short>"), "", "", "", "", "", "k"}}, threeColumns)
        << QStringLiteral("/docs")
        << expectedLines(threeHeader, {QStringLiteral("<tr><td bkcolor=0>%1</td><td bkcolor=0>&nbsp;</td>"
                                                      "<img src=\"file:///docs/Loomcase/Images/%2.png\">"
                                                      "<td bkcolor=0>%1 &lt;short&gt;</td></tr>")
                                           .arg(graphemes.join(Printing::ZeroWidthSpace), longRun)})
        << QStringList{QStringLiteral("\"/docs/Loomcase/Images/%1.png\"").arg(longRun)};
}

// Builds the HTML under a log capture and checks that it ends in one newline. It compares line by
// line, so a failure names the first differing line rather than the whole text, then checks the
// line count and the logged picture paths.
void TestPrint::html()
{
    QFETCH(Printing::TableText, text);
    QFETCH(QString, documents);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, debugLines);

    TestSupport::LogCapture log;
    const QString html = Printing::tableHtml(text, documents);
    QVERIFY(html.endsWith(QLatin1Char('\n')));
    // Drops the trailing newline so the split does not add an empty last line.
    const QStringList got = html.chopped(1).split(QLatin1Char('\n'));
    for (int i = 0; i < qMin(got.size(), lines.size()); ++i)
        QCOMPARE(got.at(i), lines.at(i));
    QCOMPARE(got.size(), lines.size());
    QCOMPARE(log.debugLines(), debugLines);
}

// Each row gives a text, the graphemes of its one long stretch (none when no stretch is long
// enough), and the texts before and after that stretch. breakable() rebuilds the expected string
// from these parts.
void TestPrint::breakable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("graphemes");   // of the long stretches, in order
    QTest::addColumn<QStringList>("between");     // the texts around them

    const QString x(LongRun, QLatin1Char('x'));
    const QString capitalA = QString::fromUcs4(U"\U0001D400");   // a letter outside the BMP, no break after it
    const QString accented = QStringLiteral("e\u0301");
    // A list of `count` copies of one grapheme: the pieces expected between zero-width spaces.
    auto repeated = [](const QString &grapheme, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << grapheme;
        return list;
    };

    QTest::newRow("empty") << QString() << QStringList() << QStringList{QString()};
    QTest::newRow("short words") << QStringLiteral("a few short words") << QStringList()
                                 << QStringList{QStringLiteral("a few short words")};
    // Two stretches of exactly LongestUnbrokenRun characters, separated by a blank, come back
    // unchanged, so a stretch at the limit is not broken.
    const QString longest(Printing::LongestUnbrokenRun, QLatin1Char('y'));
    QTest::newRow("the longest stretch left as it is, twice")
        << longest + QLatin1Char(' ') + longest << QStringList() << QStringList{longest + QLatin1Char(' ') + longest};
    // 180 characters with a hyphen every third one are expected unchanged: the hyphens already
    // break the text.
    QTest::newRow("hyphens break a long text already")
        << QStringLiteral("ab-").repeated(60) << QStringList() << QStringList{QStringLiteral("ab-").repeated(60)};
    // LongRun x's followed by ' and more': a zero-width space goes between each x, and none goes
    // into the words after the blank.
    QTest::newRow("one longer stretch, then words")
        << x + QLatin1String(" and more") << repeated(QStringLiteral("x"), LongRun)
        << QStringList{QString(), QStringLiteral(" and more")};
    // There are LongRun / 2 + 1 copies of e with a combining acute, two code units each, so the
    // stretch exceeds LongRun code units. Spaces fall between the pairs, never between a letter
    // and its accent.
    QTest::newRow("accents stay with their letters")
        << QStringLiteral("go ") + accented.repeated(LongRun / 2 + 1)
        << repeated(accented, LongRun / 2 + 1) << QStringList{QStringLiteral("go "), QString()};
    // Each letter takes a surrogate pair of two UTF-16 units, so LongRun / 2 + 1 of them pass the
    // limit. Breaks fall only between pairs.
    QTest::newRow("surrogate pairs stay whole")
        << capitalA.repeated(LongRun / 2 + 1) << repeated(capitalA, LongRun / 2 + 1)
        << QStringList{QString(), QString()};
}

// Every character stays, in order; a zero-width space goes between the
// graphemes of long stretches only.
void TestPrint::breakable()
{
    QFETCH(QString, text);
    QFETCH(QStringList, graphemes);
    QFETCH(QStringList, between);

    // Expected result = the text before + the graphemes joined by ZeroWidthSpace + the text after.
    // QStringList::value returns an empty string for a missing index.
    QString expected = between.value(0);
    if (!graphemes.isEmpty())
        expected += graphemes.join(Printing::ZeroWidthSpace) + between.value(1);
    const QString got = Printing::breakable(text);
    QCOMPARE(got, expected);
    // Removing the inserted spaces must give back the input exactly, so breakable only adds
    // characters and never drops or reorders any.
    QCOMPARE(QString(got).remove(Printing::ZeroWidthSpace), text);
}

// A word longer than any cell breaks inside its cell: the table never gets
// wider than the page it is printed on.
void TestPrint::longTextsWrapInsideThePage()
{
    // A 400-character word and a link with a 300-character tail, each far too long for one cell.
    // The laid-out document width may exceed pageBodySize by at most 0.5 to allow for rounding.
    const QString longWord = QString(400, QLatin1Char('w'));
    const QString longLink = QStringLiteral("https://example.org/") + QString(300, QLatin1Char('x'));
    QTextDocument document;
    TestSupport::LogCapture quiet;
    Printing::layOut(&document, Printing::tableHtml(
        table({{longWord, "", longWord + QLatin1Char(' ') + longWord, longLink, longWord, "", "", "", ""}}),
        QStringLiteral("/docs")));
    QVERIFY2(document.size().width() <= Printing::pageBodySize().width() + 0.5,
             qPrintable(QStringLiteral("%1 > %2").arg(document.size().width()).arg(Printing::pageBodySize().width())));
}

// A Description of many pages without a blank: every character reaches the
// PDF once, in order, and the table stays inside the page.
void TestPrint::longUnbrokenTextKeepsEveryCharacter()
{
    // Builds about 40,000 characters with no blank: base-36 numbers, each followed by a capital
    // letter chosen by i % 26 (i = 0 gives '0Q', i = 1 gives '1W'). The loop stops once the size
    // reaches 40000.
    QString description;
    for (int i = 0; description.size() < 40000; ++i)
        description += QString::number(i, 36) + QLatin1Char("QWERTYUIOPASDFGHJKLZXCVBNM"[i % 26]);
    // Only Description is visible, so every word on a page belongs to the text or to its header.
    const Printing::TableText text = table({{"Long", "", description, "", "", "", "", "", "k"}}, {0, 1, 3, 4, 5, 6, 7, 8});
    QVERIFY(Printing::writePdf(Printing::tableHtml(text, TestSupport::documents()), pdfPath()));

    const QVector<PdfPage> pages = pdfWords(pdfPath());
    // More than five pages shows the text was carried across pages rather than cut off after the
    // first one.
    QVERIFY(pages.size() > 5);
    QString printed;
    for (const PdfPage &page : pages) {
        // The lowest edge of the 'Description' header word on this page. Each page must repeat the
        // header, and words above it are skipped.
        double headerBottom = -1;
        for (const Word &word : page.words) {
            if (word.text == QLatin1String("Description"))
                headerBottom = qMax(headerBottom, word.yMax);
        }
        QVERIFY(headerBottom > 0);
        for (const Word &word : page.words) {
            // No word may extend past the page width, even in the middle of the unbroken text.
            QVERIFY2(word.xMax <= page.width, qPrintable(word.text));
            // Beside the header copy lies, clipped away, the line above the
            // page's cut: Qt's layout also draws the last line above a clip.
            if (word.yMin < headerBottom)
                continue;
            printed += word.text;
        }
    }
    // The font's ligatures (an "ff" glyph) come back as their own characters.
    printed = printed.remove(Printing::ZeroWidthSpace).normalized(QString::NormalizationForm_KC);
    // Comparing sizes first gives a short message when characters are lost or doubled.
    QCOMPARE(printed.size(), description.size());
    QCOMPARE(printed, description);
}

// Rows give the record's Name, where its red 77x55 picture is written relative to Images, and how
// many images of that size the PDF may contain.
void TestPrint::namesOutsideImagesPrintNoPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("picture");   // where the picture file lies, from the Images folder
    QTest::addColumn<int>("images");     // of that picture in the PDF

    // The name resolves outside Images, and the file really exists there, but it must not print.
    QTest::newRow("name climbing out of Images")
        << "../../../somewhere/secret" << "../../../somewhere/secret.png" << 0;
    // The %2F escapes stay literal in the name, so the name only reaches the outside file if the
    // escapes are decoded. The expected count is 0.
    QTest::newRow("escaped slashes climbing out of Images")
        << "..%2F..%2F..%2Fsomewhere%2Fsecret" << "../../../somewhere/secret.png" << 0;
    // '100%25 #1?' is an ordinary file name inside Images, so its picture prints once.
    QTest::newRow("escapes, '#' and '?' are part of a name in Images")
        << "100%25 #1?" << "100%25 #1?.png" << 1;
}

// The table refuses these names a picture; the print must not put a picture
// from elsewhere into the file. (A picture that is missing prints Qt's small
// file icon, which is no picture of the catalogue's.)
void TestPrint::namesOutsideImagesPrintNoPicture()
{
    QFETCH(QString, name);
    QFETCH(QString, picture);
    QFETCH(int, images);

    // A single WatchFace row with the given name. Its picture is created before the window opens,
    // so the table load sees it.
    TestSupport::installTemplateCatalogue();
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM WatchFace")));
    QVERIFY(TestSupport::exec(QStringLiteral("INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
                                             "VALUES (?, '', 'D', '', '', '', '', '', 'k')"), {name}));
    const QString path = TestSupport::workingFolder() + QLatin1String("/Images/") + picture;
    // Creates any folders the picture's relative path needs, including ones outside Images.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // A size no other picture of the print has.
    const QSize secretSize(77, 55);
    QImage secret(secretSize, QImage::Format_RGB32);
    secret.fill(Qt::red);
    QVERIFY(secret.save(path, "PNG"));

    Login w;
    showWatchfaces(w);
    QCOMPARE(tableOf(w)->rowCount(), 1);
    TestSupport::LogCapture log;
    print(w);
    // Counts only images of the 77x55 size, so other images in the PDF do not affect the result.
    QCOMPARE(pdfImageSizes(pdfPath()).count(secretSize), images);
    // Whatever is printed, the logged path is the raw join of the working folder, Images and the
    // name.
    QVERIFY(log.debugLines().contains(QLatin1Char('"') + TestSupport::workingFolder() + QLatin1String("/Images/")
                                      + name + QLatin1String(".png\"")));
}

void TestPrint::pdf_data()
{
    // Catalogue sizes from an empty table up to 1000 records.
    QTest::addColumn<int>("rows");
    QTest::newRow("no rows") << 0;
    QTest::newRow("one row") << 1;
    QTest::newRow("150 rows") << 150;
    QTest::newRow("1000 rows") << 1000;
}

// Prints a catalogue through the window and reads the PDF back with the
// poppler and qpdf tools: every record once, whole, legible and on the page.
void TestPrint::pdf()
{
    QFETCH(int, rows);
    // The records and their pictures must exist before the window loads its table.
    makeCatalogue(rows);
    Login w;
    showWatchfaces(w);
    QTableWidget *widget = tableOf(w);
    QCOMPARE(widget->rowCount(), rows);

    // ScriptedDialogs counts message boxes and file requests. The print must raise neither.
    TestSupport::ScriptedDialogs dialogs;
    TestSupport::LogCapture log;
    print(w);
    QCOMPARE(dialogs.boxCount(), 0);
    QCOMPARE(dialogs.fileRequestCount(), 0);

    QStringList paths;
    // One debug line per row, in table order, naming the picture in Documents/Loomcase/Images
    // built from the Name cell.
    for (int row = 0; row < rows; ++row)
        paths << QLatin1Char('"') + TestSupport::documents() + QLatin1String("/Loomcase/Images/")
                     + widget->item(row, 0)->text() + QLatin1String(".png\"");
    QCOMPARE(log.debugLines(), paths);

    const QString path = pdfPath();
    QVERIFY(QFileInfo::exists(path));
    // qpdf --check exits with 0 only for a well-formed file.
    QCOMPARE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);

    const int pages = pdfPages(path);
    // The page count must equal the one the same table's HTML needs when laid out here, so the
    // window prints exactly what tableHtml produces.
    QCOMPARE(pages, neededPages(tableText(widget)));
    // A picture row is at least as tall as its picture.
    const int rowsPerPage = int(Printing::pageBodySize().height() / 168);
    // Ceiling division: e.g. 150 rows at 5 per page need at least 30 pages. qMax still requires
    // one page when there are no rows.
    QVERIFY(pages >= qMax(1, (rows + rowsPerPage - 1) / rowsPerPage));
    // One image per record, the catalogue's 144x168 picture.
    QCOMPARE(pdfImageCount(path), rows);

    const QVector<PdfPage> text = pdfWords(path);
    QCOMPARE(text.size(), pages);
    // Images per page, keyed by 1-based page number, hence page + 1 below.
    const QHash<int, int> images = pdfImagesPerPage(path);
    QHash<QString, int> seen;
    double widest = 0;
    // Starts above any word height and ends as the smallest word-box height, which must be at
    // least 5 for the text to count as legible.
    double lowest = 1000;
    for (int page = 0; page < text.size(); ++page) {
        const PdfPage &p = text.at(page);
        int names = 0;
        int descriptions = 0;
        for (const Word &word : p.words) {
            // Every word's box lies within the page bounds.
            QVERIFY2(word.xMin >= 0 && word.yMin >= 0 && word.xMax <= p.width && word.yMax <= p.height,
                     qPrintable(QStringLiteral("\"%1\" off page %2").arg(word.text).arg(page + 1)));
            lowest = qMin(lowest, word.yMax - word.yMin);
            widest = qMax(widest, word.xMax);
            // Record names are counted per page and overall, so that doubled or missing records
            // show up.
            if (word.text.startsWith(QLatin1String("Rec"))) {
                ++seen[word.text];
                ++names;
            }
            if (word.text == QLatin1String("<b>&"))
                ++descriptions;
        }
        // A row cut by the page break would leave its name, its description
        // and its picture on different pages.
        QCOMPARE(descriptions, names);
        // Each name on a page needs its picture on the same page.
        QCOMPARE(images.value(page + 1), names);
        if (rows > 0)
            QVERIFY2(names > 0, qPrintable(QStringLiteral("page %1 has no record").arg(page + 1)));
    }
    // Each Rec name is printed exactly once across all pages.
    QCOMPARE(seen.size(), rows);
    for (int i = 1; i <= rows; ++i)
        QCOMPARE(seen.value(recordName(i)), 1);
    QVERIFY2(lowest >= 5, qPrintable(QString::number(lowest)));
    // The table spans the page, not an inch of it.
    QVERIFY2(widest >= 0.6 * text.first().width, qPrintable(QString::number(widest)));
}

void TestPrint::hiddenColumnsAreLeftOut()
{
    makeCatalogue(3);
    Login w;
    showWatchfaces(w);
    QTableWidget *widget = tableOf(w);
    // Hides Screenshot and Description and shows MyID, which is hidden by default. The print
    // follows the widget's hidden state.
    widget->setColumnHidden(1, true);
    widget->setColumnHidden(2, true);
    widget->setColumnHidden(8, false);

    TestSupport::LogCapture log;
    print(w);
    // Nothing is logged because the picture column is hidden.
    QVERIFY(log.debugLines().isEmpty());

    QCOMPARE(pdfImageCount(pdfPath()), 0);
    QStringList words;
    for (const PdfPage &page : pdfWords(pdfPath())) {
        for (const Word &word : page.words)
            words << word.text;
    }
    QVERIFY(!words.contains(QLatin1String("Screenshot")));
    QVERIFY(!words.contains(QLatin1String("Description")));
    QVERIFY(!words.contains(QLatin1String("<b>&")));
    QVERIFY(words.contains(QLatin1String("Link")));
    QVERIFY(words.contains(QLatin1String("MyID")));
    // key2 comes from 'key' || i in the catalogue SQL, visible only because MyID was shown.
    QVERIFY(words.contains(QLatin1String("key2")));
    QVERIFY(words.contains(QLatin1String("Rec0003")));
}

void TestPrint::earlierFileIsReplaced()
{
    // 40 records are enough for more than one page.
    makeCatalogue(40);
    // 4 << 20 bytes (4 MiB) of junk sit where the PDF goes. The new PDF must pass qpdf and be
    // smaller, so none of the old bytes remain.
    QFile old(pdfPath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(4 << 20, 'x'));
    old.close();

    Login w;
    showWatchfaces(w);
    print(w);
    const int full = pdfPages(pdfPath());
    QVERIFY(full > 1);
    QCOMPARE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdfPath()}).exitCode, 0);
    QVERIFY(QFileInfo(pdfPath()).size() < (4 << 20));

    // What the table shows now, not the database: after emptying it the print
    // is the header alone.
    tableOf(w)->setRowCount(0);
    // Printing the emptied table gives a one-page PDF that again passes qpdf.
    print(w);
    QCOMPARE(pdfPages(pdfPath()), 1);
    QCOMPARE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdfPath()}).exitCode, 0);
}

void TestPrint::unwritableFileIsSilent()
{
    makeCatalogue(1);
    QVERIFY(QDir().mkpath(pdfPath()));   // a folder where the file should go
    Login w;
    showWatchfaces(w);
    TestSupport::ScriptedDialogs dialogs;
    // The print fails without a message box and leaves the folder in place. writePdf itself
    // reports the failure by returning false.
    print(w);
    QCOMPARE(dialogs.boxCount(), 0);
    QVERIFY(QFileInfo(pdfPath()).isDir());
    QVERIFY(!Printing::writePdf(QStringLiteral("<html></html>\n"), pdfPath()));
}

void TestPrint::refusedPicturesPrintNone_data()
{
    // Each row writes bytes to Images/file for the record Liar. throughTable chooses between the
    // window's print action and writePdf of the HTML built from the widget.
    QTest::addColumn<QString>("file");   // in Images
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("throughTable");
    // The HugePictures helpers build the files named in the row titles. Every row expects Liar to
    // print no picture.
    const QByteArray gif = HugePictures::gifOnScreen(QSize(100, 100), QSize(5000, 5000));
    const QByteArray ico = HugePictures::icoWrapping(HugePictures::onePng(QSize(5000, 5000)));
    const QByteArray over = HugePictures::onePng(QSize(4097, 4096));
    const QByteArray iconText = HugePictures::icoWrapping(HugePictures::withTextChunks(HugePictures::onePng(QSize(16, 16)), 2, 1 << 20));
    const QByteArray scans = HugePictures::progressiveJpeg(QSize(4096, 4096), 1000);
    const QByteArray raw = HugePictures::monoIcns(4112);
    // The same six files are used twice: once through the window and once through the HTML alone.
    for (bool throughTable : {true, false}) {
        const char *how = throughTable ? "window" : "HTML alone";
        QTest::addRow("%s: ICO entry of a PNG with megabytes of text", how) << "Liar.png" << iconText << throughTable;
        QTest::addRow("%s: GIF frame on a far larger screen", how) << "Liar.png" << gif << throughTable;
        QTest::addRow("%s: ICO entry holding a far larger PNG", how) << "Liar.png" << ico << throughTable;
        QTest::addRow("%s: PNG over the pixel limit", how) << "Liar.png" << over << throughTable;
        QTest::addRow("%s: progressive JPEG of a thousand scans", how) << "Liar.png" << scans << throughTable;
        QTest::addRow("%s: ICNS raw icon sized by its length past the pixel limit", how) << "Liar.png" << raw << throughTable;
    }
    // The table reads Liar.gif and shows the placeholder; Print names Liar.png.
    QTest::newRow("window: lying GIF under its own suffix") << "Liar.gif" << gif << true;
}

// Where the table shows the placeholder, Print shows no picture: not the
// picture, not Qt's icon for a missing one. The other record's picture prints.
void TestPrint::refusedPicturesPrintNone()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, throughTable);
    // makeCatalogue(1) gives Rec0001 with its normal 144x168 picture. Liar is then added with the
    // file under test.
    makeCatalogue(1);
    QVERIFY(TestSupport::exec(QStringLiteral("INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
                                             "VALUES ('Liar', '', 'D', '', '', '', '', '', 'k')")));
    QFile picture(TestSupport::workingFolder() + QLatin1String("/Images/") + file);
    QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write(bytes) == bytes.size());
    picture.close();

    Login w;
    showWatchfaces(w);
    // Two rows: Rec0001 and Liar.
    QCOMPARE(tableOf(w)->rowCount(), 2);
    TestSupport::LogCapture log;
    if (throughTable)
        print(w);
    else
        QVERIFY(Printing::writePdf(Printing::tableHtml(tableText(tableOf(w)), TestSupport::documents()), pdfPath()));
    // Only Rec0001's 144x168 picture reaches the PDF.
    QCOMPARE(pdfImageSizes(pdfPath()), QVector<QSize>{QSize(144, 168)});
    // One debug line per row. Liar's path is logged even though its picture is refused.
    QCOMPARE(log.debugLines().size(), 2);
}

// Print takes the pictures the table holds rather than decoding the files
// a second time: a file changed since the refill prints as the table shows
// it, and a picture larger than the cell as the part the cell shows.
void TestPrint::tablePicturesAreNotReadAgain()
{
    makeCatalogue(2);
    const QString images = TestSupport::workingFolder() + QLatin1String("/Images/");
    // Rec0002 gets a 1000x900 picture before the window loads. It must print at 144x168, the size
    // the cell shows.
    QImage large(1000, 900, QImage::Format_RGB32);
    large.fill(Qt::blue);
    QVERIFY(large.save(images + recordName(2) + QLatin1String(".png")));
    Login w;
    showWatchfaces(w);
    // Rec0001's file is replaced by a 77x55 image after the table is filled. The PDF must still
    // show the 144x168 picture the table holds.
    QImage changed(77, 55, QImage::Format_RGB32);
    changed.fill(Qt::red);
    QVERIFY(changed.save(images + recordName(1) + QLatin1String(".png")));

    TestSupport::LogCapture quiet;
    print(w);
    QCOMPARE(pdfImageSizes(pdfPath()), (QVector<QSize>{QSize(144, 168), QSize(144, 168)}));
}

void TestPrint::ownPictureIsPrinted_data()
{
    QTest::addColumn<QString>("own");   // the record's picture file in Images, or none
    QTest::addColumn<bool>("throughTable");
    QTest::addColumn<QSize>("ownSize");
    QTest::addColumn<QSize>("printed");
    // small fits the cell and prints at its own size. 2000x1500 is cut to 144x168. No file or a
    // FIFO means no image at all.
    const QSize small(77, 55);
    for (bool throughTable : {true, false}) {
        const char *how = throughTable ? "window" : "HTML alone";
        QTest::addRow("%s: own PNG", how) << "P  1.png" << throughTable << small << small;
        QTest::addRow("%s: own JPEG", how) << "P  1.jpg" << throughTable << small << small;
        QTest::addRow("%s: own PNG larger than the cell", how)
            << "P  1.png" << throughTable << QSize(2000, 1500) << QSize(144, 168);
        QTest::addRow("%s: none of its own", how) << QString() << throughTable << small << QSize();
        // Opening a FIFO would wait for a writer for good: it is passed over.
        QTest::addRow("%s: a FIFO named as its picture", how) << "fifo:P  1.png" << throughTable << small << QSize();
    }
}

// The record "P  1" (two blanks) prints its own picture, the one its cell
// shows, and never `P 1.png`, which its simplified Name spells; a picture
// Print reads itself is cut to the part a cell shows.
void TestPrint::ownPictureIsPrinted()
{
    QFETCH(QString, own);
    QFETCH(bool, throughTable);
    QFETCH(QSize, ownSize);
    QFETCH(QSize, printed);
    // makeCatalogue(0) leaves the template installed with an empty WatchFace table.
    makeCatalogue(0);
    QVERIFY(TestSupport::exec(QStringLiteral("INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
                                             "VALUES ('P  1', '', 'D', '', '', '', '', '', 'k')")));
    const QString images = TestSupport::workingFolder() + QLatin1String("/Images/");
    QImage other(1000, 900, QImage::Format_RGB32);
    other.fill(Qt::blue);
    // 'P 1.png' matches the simplified name, and its 1000x900 size must never appear in the PDF.
    QVERIFY(other.save(images + QLatin1String("P 1.png")));
    if (own.startsWith(QLatin1String("fifo:"))) {
        // Makes a named pipe under the record's own file name. mid(5) drops the 'fifo:' prefix.
        QCOMPARE(::mkfifo(QFile::encodeName(images + own.mid(5)).constData(), 0644), 0);
    } else if (!own.isEmpty()) {
        QImage picture(ownSize, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(images + own));
    }

    Login w;
    showWatchfaces(w);
    QCOMPARE(tableOf(w)->rowCount(), 1);
    TestSupport::LogCapture quiet;
    if (throughTable)
        print(w);
    else
        QVERIFY(Printing::writePdf(Printing::tableHtml(tableText(tableOf(w)), TestSupport::documents()), pdfPath()));
    // A default, invalid QSize in the data stands for no image expected.
    QCOMPARE(pdfImageSizes(pdfPath()), printed.isValid() ? QVector<QSize>{printed} : QVector<QSize>());
}

void TestPrint::failedPrintKeepsEarlierFile_data()
{
    // Each row names how the second print is made to fail.
    QTest::addColumn<QString>("cause");
    QTest::newRow("Documents not writable") << "unwritable";
    QTest::newRow("writes fail part way, as on a full disk") << "full";
}

void TestPrint::failedPrintKeepsEarlierFile()
{
    QFETCH(QString, cause);
    makeCatalogue(3);
    Login w;
    showWatchfaces(w);
    TestSupport::LogCapture quiet;
    // A first successful print writes the earlier PDF whose bytes must survive.
    print(w);
    const QByteArray earlier = [] {
        QFile file(pdfPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(earlier.startsWith("%PDF"));
    // Lists every entry, hidden ones included, to show the failed print leaves nothing extra
    // behind.
    const QStringList before = QDir(TestSupport::documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Shrinking the table to one row makes the second print differ from the first.
    tableOf(w)->setRowCount(1);

    TestSupport::ScriptedDialogs dialogs;
    if (cause == QLatin1String("full")) {
        // Writes past the first 4 KiB of a file fail with EFBIG, as they
        // would with ENOSPC on a disk that fills up during the print.
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit small = saved;
        small.rlim_cur = 4096;
        // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the test
        // process. The saved limit and handler are restored right after the print.
        const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        print(w);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    } else {
        // UnwritableFolder is expected to leave Documents without write permission while it lives.
        // holds() false means this process can still write there, so the row is skipped.
        Lifecycle::UnwritableFolder locked(TestSupport::documents());
        if (!locked.holds())
            QSKIP("this process can write into a folder without write permission");
        print(w);
    }
    QCOMPARE(dialogs.boxCount(), 0);
    QFile file(pdfPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must hold exactly the bytes of the first print.
    QCOMPARE(file.readAll(), earlier);
    // The same folder entries as before the failed print.
    QCOMPARE(QDir(TestSupport::documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// A myfile.pdf that is a symbolic link is replaced by the print; the file it
// pointed to stays as it was.
void TestPrint::linkIsReplacedNotWrittenThrough()
{
    makeCatalogue(1);
    // The target lives in home, outside Documents. 12 is the length of 'not a print\n'.
    const QString target = TestSupport::home() + QLatin1String("/elsewhere.txt");
    QFile outside(target);
    QVERIFY(outside.open(QIODevice::WriteOnly) && outside.write("not a print\n") == 12);
    outside.close();
    // QFile::link(target, linkName) makes pdfPath a symbolic link to target.
    QVERIFY(QFile::link(target, pdfPath()));

    Login w;
    showWatchfaces(w);
    TestSupport::LogCapture quiet;
    print(w);
    const QFileInfo printed(pdfPath());
    // After the print, pdfPath is a regular file rather than the link.
    QVERIFY(!printed.isSymLink());
    QVERIFY(printed.isFile());
    QCOMPARE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdfPath()}).exitCode, 0);
    QVERIFY(outside.open(QIODevice::ReadOnly));
    // The linked file still holds its original text.
    QCOMPARE(outside.readAll(), QByteArray("not a print\n"));
}

// QTEST_MAIN creates the application object the window needs and runs every private slot, with its
// data rows, in order.
QTEST_MAIN(TestPrint)
#include "tst_print.moc"
