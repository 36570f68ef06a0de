#ifndef ABOUT1_H
#define ABOUT1_H

#include <QWidget>

class Ui_About1;

// The About window: picture, description, credits, version and a link
// button that opens the maker's web page.
class About1 : public QWidget
{
    Q_OBJECT

public:
    explicit About1(QWidget *parent = nullptr);
    ~About1() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui_About1 *ui;
    bool dragActive;
};

#endif // ABOUT1_H
