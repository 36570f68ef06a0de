#ifndef PREFERENCES1_H
#define PREFERENCES1_H

#include <QWidget>

class Ui_Preferences1;
class QShowEvent;

// The Preferences window: edits the install settings held in Login's
// class-wide members. OK stores the fields there and announces it, so the
// main window writes them to the catalogue at once; closing drops the edits.
class Preferences1 : public QWidget
{
    Q_OBJECT

public:
    explicit Preferences1(QWidget *parent = nullptr);
    ~Preferences1() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // OK has put the fields into the members.
    void settingsConfirmed();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void showEvent(QShowEvent *event) override;
    void on_btnBrowse_clicked();

private:
    Ui_Preferences1 *ui;
    bool dragActive;
};

#endif // PREFERENCES1_H
