// A catalogue run that tst_settingskept kills with SIGKILL: it brings the
// catalogue up as the program does, confirms the install settings given as
// arguments (IP address, SDK path, watch name, method index) in the
// Preferences window, reports "up" and the number of message boxes on
// standard output and waits in the event loop for its end.
#include "dialogs.h"
#include "login.h"
#include "preferences1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

static void initResources()
{
    Q_INIT_RESOURCE(pictures);
    Q_INIT_RESOURCE(help);
    Q_INIT_RESOURCE(loomcase);
}

int main(int argc, char *argv[])
{
    // Only ever inside a test's own temporary HOME: this run's catalogue is
    // left unpacked on purpose.
    const QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
    if (qEnvironmentVariable("TLOOM_SETTINGS_CHILD") != QLatin1String("1")
        || !home.section(QLatin1Char('/'), -1).startsWith(QLatin1String("tloom-test-"))
        || !Login::Downloadfolder.startsWith(home + QLatin1Char('/')) || argc != 5) {
        std::fprintf(stderr, "settings_child: runs only under tst_settingskept\n");
        return 2;
    }
    initResources();
    QApplication app(argc, argv);
    // A failing write would otherwise wait on a box nobody closes.
    Dialogs::resetScript(true);
    Login window;
    window.show();

    window.findChild<QAction *>(QStringLiteral("actionPreferences"))->trigger();
    auto *prefs = window.findChild<Preferences1 *>();
    if (!prefs->isVisible())
        return 3;
    const QStringList values = app.arguments().mid(1);
    prefs->findChild<QLineEdit *>(QStringLiteral("IPAddresField"))->setText(values.at(0));
    prefs->findChild<QLineEdit *>(QStringLiteral("PathtoSDKField"))->setText(values.at(1));
    prefs->findChild<QLineEdit *>(QStringLiteral("PebbleMacField"))->setText(values.at(2));
    prefs->findChild<QComboBox *>(QStringLiteral("ConnectionComboBox"))->setCurrentIndex(values.at(3).toInt());
    prefs->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();

    std::printf("up %d\n", int(Dialogs::script().boxes.size()));
    std::fflush(stdout);
    return app.exec();
}
