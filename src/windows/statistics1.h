#ifndef STATISTICS1_H
#define STATISTICS1_H

#include <QWidget>

class Ui_Statistics1;
class QShowEvent;

// The Statistics window: the record counts the main window hands over in
// Login's class-wide members, plus the archive size and the picture count
// it takes from the Documents location on every show.
class Statistics1 : public QWidget
{
    Q_OBJECT

public:
    explicit Statistics1(QWidget *parent = nullptr);
    ~Statistics1() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_pushButton_2_clicked();
    void showEvent(QShowEvent *event) override;

private:
    Ui_Statistics1 *ui;
    bool dragActive;
};

#endif // STATISTICS1_H
