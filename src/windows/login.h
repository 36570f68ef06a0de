#ifndef LOGIN_H
#define LOGIN_H

#include <QMainWindow>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>

class QLabel;
class QLockFile;
class QSqlQuery;
class QModelIndex;
class QPoint;
class QCloseEvent;
class QShowEvent;
class QResizeEvent;
class About1;
class Help1;
class Preferences1;
class Statistics1;
class QFont;

namespace RecordRows {
struct Record;
}

namespace Ui {
class Login;
}
namespace Safekeeping {
struct Restore;
}

// The catalogue's one main window: the record table, the record buttons and
// the File actions. Catalogue state shared with the secondary windows lives in
// the class-wide members below.
class Login : public QMainWindow
{
    Q_OBJECT

public:
    explicit Login(QWidget *parent = nullptr);
    ~Login() override;

    bool connOpen();
    void connClose();

    // Adds the query's current row (Name, O2..O7, MyID, and the rowid when the
    // query has it) as the table's new first row.
    void insertRecordRow(QSqlQuery &query);
    // Row of the selected record, or -1 when no row is selected.
    int selectedRecordRow() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

    static int value;
    static int value1;
    static QString Downloadfolder;
    static QString PebbleIP;
    static QString SDKPath;
    static QString PebbleMac;
    static QString Method;
    static int WatchFaces;
    static int WatchAPPS;
    static int Connect;

private slots:
    void on_pushButton_2_clicked();
    void on_actionAbout_Tallyloom_triggered();
    void on_actionShow_statisics_triggered();
    void on_actionPreferences_triggered();
    void on_actionTallyloomHelp_triggered();
    void on_AddButton_clicked();
    void on_InstallButton_clicked();
    void on_RemoveButton_clicked();
    void on_RemoveAllButton_clicked();
    void on_DeleteButton_clicked();
    void WatchFaceSelect();
    void WatchAppSelect();
    void on_actionMinimaze_triggered();
    void on_actionHide_Toolbar_triggered();
    void textChangedSlot(QString text);
    void handleSelectionChanged(int index);
    void on_actionNew_triggered();
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void on_actionSave_triggered();
    void slot_table_clicked(int index);
    void on_actionPrint_triggered();
    void RefreshTable();
    void Unpack();
    void on_tableWidget_clicked(const QModelIndex &index);
    void on_actionQuit_tLoom_triggered();
    void resizeEvent(QResizeEvent *event) override;
    void closeE();
    void on_treeWidget_customContextMenuRequested(const QPoint &pos);
    void on_copy();
    void on_pushButton_3_clicked();

private:
    void createSecondaryWindows();
    // Provides the library archive and unpacks it; *restore (when given)
    // learns whether an archive of the user's came back whole.
    void unpackLibrary(Safekeeping::Restore *restore);
    bool keepUnrestoredArchive(QString *kept);
    void showCentred(QWidget *window);
    void insertRecordRows(const QVector<RecordRows::Record> &records, const QFont *font);
    void fillTable(QSqlQuery &query, bool refillFont);
    void setKind(const char *statement);
    // Writes the install settings in memory to their settings rows; when that
    // fails, shows the "error::" box with the reason, which for settings
    // just confirmed in Preferences says what failed.
    bool storeInstallSettings(bool confirmed);
    // What an "error::" box says for a statement that failed: its own error,
    // or, when the connection did not open, the connection's reason.
    QString failureReason(const QString &statementError, bool opened) const;
    bool writeRecord(const std::function<QString(QSqlQuery &, const QString &)> &prepare, const QString &title,
                     const QString &text, const std::function<void()> &succeeded = nullptr);

    QSqlDatabase catalogueDb;
    // What the last connOpen found wrong with the database's tables, when
    // that is why it did not open; empty otherwise.
    QString unusableSchema;
    Ui::Login *ui;
    QLabel *statusLabel;
    About1 *aboutDialog = nullptr;
    Help1 *helpDialog = nullptr;
    Preferences1 *preferencesDialog = nullptr;
    Statistics1 *statisticsDialog = nullptr;
    bool broughtUp = false;
    bool shutDown = false;
    // The members hold settings confirmed in Preferences that their rows
    // did not take, so they are newer than the rows.
    bool installSettingsUnstored = false;
    // This run holds the catalogue's lock and brought the catalogue up.
    bool ownsCatalogue = false;
    // The library archive in place lacks what the folder could not restore
    // and has no kept copy yet.
    bool archiveUnkept = false;
    QScopedPointer<QLockFile> runLock;

    friend class LoginTestAccess;
};

int qtmn(int argc, char *argv[]);

#endif // LOGIN_H
