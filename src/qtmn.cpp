#include "login.h"

#include <QApplication>

// The program's entry: on the phone the platform calls it once the native
// application has started, elsewhere main() does.
int qtmn(int argc, char *argv[])
{
    Q_INIT_RESOURCE(pictures);
    Q_INIT_RESOURCE(help);
    Q_INIT_RESOURCE(loomcase);

    QApplication a(argc, argv);
    Login w;
    w.show();
    return a.exec();
}
