// A catalogue run that the lifecycle test kills with SIGKILL: it brings the
// catalogue up as the program does, makes a change the way the record
// operations make it (a record row, its picture and its package), reports
// "up" on standard output and waits in the event loop for its end.
// With "--second" it is a start while another run is up: its dialogs are
// scripted, and once its event loop has ended it prints each box it showed
// as one line, the JSON array [title, text, text format].
// With "--close" it brings the catalogue up and closes the window at once,
// as a user who only looked would; with "--new" it chooses File > New
// before it closes.
#include "catalogue.h"
#include "dialogs.h"
#include "login.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>

static void initResources()
{
    Q_INIT_RESOURCE(pictures);
    Q_INIT_RESOURCE(help);
    Q_INIT_RESOURCE(loomcase);
}

static bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

int main(int argc, char *argv[])
{
    // Only ever inside a test's own temporary HOME: this run's catalogue is
    // left unpacked on purpose.
    const QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
    if (qEnvironmentVariable("TLOOM_LIFECYCLE_CHILD") != QLatin1String("1")
        || !home.section(QLatin1Char('/'), -1).startsWith(QLatin1String("tloom-test-"))
        || !Login::Downloadfolder.startsWith(home + QLatin1Char('/'))) {
        std::fprintf(stderr, "lifecycle_child: runs only under the lifecycle test\n");
        return 2;
    }
    initResources();
    QApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--second")) {
        Dialogs::resetScript(true);
        int result;
        {
            Login second;
            second.show();
            // Should it never end by itself, the test sees this code.
            QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(98); });
            result = app.exec();
        }
        for (const Dialogs::ShownBox &box : Dialogs::script().boxes)
            std::printf("%s\n", QJsonDocument(QJsonArray{box.title, box.text, int(box.format)})
                                    .toJson(QJsonDocument::Compact).constData());
        return result;
    }
    Login window;
    window.show();
    if (app.arguments().value(1) == QLatin1String("--new"))
        window.findChild<QAction *>(QStringLiteral("actionNew"))->trigger();
    if (app.arguments().value(1) == QLatin1String("--close") || app.arguments().value(1) == QLatin1String("--new")) {
        window.close();
        return 0;
    }

    const QString name = app.arguments().value(1, QStringLiteral("Killed"));
    if (!window.connOpen())
        return 3;
    bool inserted;
    {
        QSqlQuery query;
        query.prepare(QStringLiteral("INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
                                     "VALUES (?, '', 'made before the kill', 'l', 'v', 'd', 'c', 'k', ?)"));
        query.addBindValue(name);
        query.addBindValue(name + QLatin1String("-id"));
        inserted = query.exec();
    }
    window.connClose();
    if (!inserted)
        return 4;
    const QString docs = Login::Downloadfolder;
    if (!writeFile(Catalogue::imagesFolder(docs) + QLatin1Char('/') + name + QLatin1String(".png"), "picture of " + name.toUtf8())
        || !writeFile(Catalogue::watchfacesFolder(docs) + QLatin1Char('/') + name + QLatin1String(".pbw"), "package of " + name.toUtf8()))
        return 5;

    std::fputs("up\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
