#include "login.h"
#include "ui_login.h"

#include "catalogue.h"
#include "celldelegate.h"
#include "screenfit.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

int Login::value = 0;
int Login::value1 = 0;
QString Login::Downloadfolder = Catalogue::documentsLocation();

namespace {

QWidget *toolBarSpacer(QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setFixedWidth(100);
    return spacer;
}

} // namespace

Login::Login(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Login)
{
    ui->setupUi(this);
    ui->tableWidget->setMouseTracking(true);

    QAction *faces = new QAction(QIcon(QStringLiteral(":/WatchFace.png")), QStringLiteral("WatchFaceSelect"), this);
    QAction *apps = new QAction(QIcon(QStringLiteral(":/Watchapp.png")), QStringLiteral("WatchAppSelect"), this);
    ui->mainToolBar->addAction(faces);
    ui->mainToolBar->addAction(apps);
    connect(faces, &QAction::triggered, this, &Login::WatchFaceSelect);
    connect(apps, &QAction::triggered, this, &Login::WatchAppSelect);
    ui->mainToolBar->addSeparator();
    ui->mainToolBar->addWidget(toolBarSpacer(this));

    auto *greeting = new QLabel(this);
    greeting->setObjectName(QStringLiteral("output"));
    greeting->setText(QStringLiteral("All right! Lets start!"));
    greeting->setMaximumWidth(300);
    QFont greetingFont = greeting->font();
    greetingFont.setPointSize(11);
    greeting->setFont(greetingFont);
    ui->mainToolBar->addWidget(greeting);
    ui->mainToolBar->addWidget(toolBarSpacer(this));

    // Connected before the items go in, so the first item's arrival stores
    // index 0 in value1.
    auto *searchField = new QComboBox(this);
    searchField->setMaximumWidth(300);
    ui->mainToolBar->addWidget(searchField);
    connect(searchField, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Login::handleSelectionChanged);
    searchField->addItem(QStringLiteral("Name"));
    searchField->addItem(QStringLiteral("Developer"));
    searchField->addItem(QStringLiteral("Category"));
    searchField->addItem(QStringLiteral("Comentary"));

    auto *searchText = new QLineEdit(this);
    searchText->setMaximumWidth(300);
    ui->mainToolBar->addWidget(searchText);
    connect(searchText, &QLineEdit::textChanged, this, &Login::textChangedSlot);
    ui->mainToolBar->addWidget(toolBarSpacer(this));

    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(9);
    const char *const headers[] = {QT_TR_NOOP("Name"), QT_TR_NOOP("Screenshot"), QT_TR_NOOP("Description"),
                                   QT_TR_NOOP("Link"), QT_TR_NOOP("Version"), QT_TR_NOOP("Developer"),
                                   QT_TR_NOOP("Category"), QT_TR_NOOP("Comentary"), QT_TR_NOOP("MyID")};
    for (int column = 0; column < 9; ++column)
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(tr(headers[column])));
    table->setShowGrid(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setColumnHidden(8, true);
    table->setItemDelegate(new CellDelegate(table));

    statusLabel = new QLabel(this);
    statusBar()->addWidget(statusLabel, 0);

    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, &Login::slot_table_clicked);
    ui->menuBar->setNativeMenuBar(false);

    // Fit the window to the first screen's available area. The frame a window
    // manager adds is known only once the window is shown; the fitter then
    // fits the frame instead.
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QSize available = screens.isEmpty() ? size() : screens.first()->availableSize();
    applyScreenFit(this, table, fitToScreen(available));
    new FrameFitter(this, table);

    ui->actionMinimaze->setEnabled(false);
    ui->actionTallyloom->setEnabled(false);

    QFont headerFont = table->horizontalHeader()->font();
    headerFont.setPointSize(10);
    table->horizontalHeader()->setFont(headerFont);

    createSecondaryWindows();

    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &Login::on_treeWidget_customContextMenuRequested);
}

Login::~Login()
{
    delete ui;
}

bool Login::connOpen()
{
    // A registration left by an earlier open is replaced; drop our handle
    // first so Qt does not warn about a connection still in use.
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection))) {
        catalogueDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }
    catalogueDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    // A missing database is never made here: an empty one would be packed
    // over the archive that still holds the catalogue. Databases come only
    // from an archive.
    catalogueDb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    catalogueDb.setDatabaseName(
        Catalogue::databaseUri(Catalogue::databasePath(Catalogue::documentsLocation()), "rw"));
    unusableSchema.clear();
    if (catalogueDb.open()) {
        // A view in a table's place can list rows without end, and a table
        // without the rowid or columns every statement names lists nothing
        // and takes nothing without a word: such a database is as good as
        // one that does not open.
        if (Catalogue::checkSchema(catalogueDb, &unusableSchema)) {
            qDebug() << "Connected...";
            return true;
        }
        catalogueDb.close();
    }
    qDebug() << "Faild to  open the database";
    return false;
}

void Login::connClose()
{
    catalogueDb.close();
    catalogueDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

bool Login::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    Q_UNUSED(event);
    return false;
}

void Login::resizeEvent(QResizeEvent *event)
{
    event->accept();
}

void Login::on_actionMinimaze_triggered()
{
    setWindowState(Qt::WindowMinimized);
}

void Login::on_actionHide_Toolbar_triggered()
{
    int d;
    if (Login::value != 0) {
        Login::value = 0;
        ui->mainToolBar->setVisible(true);
        ui->actionHide_Toolbar->setText(QStringLiteral("Hide Toolbar"));
        d = -40;
    } else {
        Login::value = 1;
        ui->mainToolBar->hide();
        ui->actionHide_Toolbar->setText(QStringLiteral("Show Toolbar"));
        d = 40;
    }
    QTableWidget *table = ui->tableWidget;
    const QSize size(table->width(), table->height() + d);
    table->setMinimumSize(size);
    table->setMaximumSize(size);
}

void Login::on_treeWidget_customContextMenuRequested(const QPoint &pos)
{
    // One menu per request, deleted once it has closed.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(QStringLiteral("Copy"));
    connect(copy, &QAction::triggered, this, &Login::on_copy);
    menu->popup(ui->tableWidget->viewport()->mapToGlobal(pos));
}

void Login::on_copy()
{
    qDebug() << "Кукуреку";
}

void Login::on_RemoveButton_clicked()
{
}

void Login::on_RemoveAllButton_clicked()
{
}

void Login::on_tableWidget_clicked(const QModelIndex &index)
{
    Q_UNUSED(index);
}
