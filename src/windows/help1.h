#ifndef HELP1_H
#define HELP1_H

#include <QWidget>

class Ui_Help1;

// The Help window: the compiled-in help page in a text browser, loaded once.
class Help1 : public QWidget
{
    Q_OBJECT

public:
    explicit Help1(QWidget *parent = nullptr);
    ~Help1() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_pushButton_2_clicked();

private:
    Ui_Help1 *ui;
    bool dragActive;
};

#endif // HELP1_H
