/*
 * Shared helpers for the window tests: find a named child widget or read a label's text, write a
 * filler file of a given size, set the static Login install values, and count the rows in a
 * database table.
 */
#ifndef WINDOWHELPERS_H
#define WINDOWHELPERS_H

// Small helpers the secondary-window tests share.
#include "login.h"
#include "testsupport.h"

#include <QFile>
#include <QLabel>
#include <QWidget>
#include <QtTest>

namespace WindowHelpers {

template <typename T>
T *child(QWidget *window, const char *name)
{
    // A missing child only logs a warning and returns null.
    T *widget = window->findChild<T *>(QLatin1String(name));
    if (!widget)
        qWarning("no child %s", name);
    return widget;
}

inline QString text(QWidget *window, const char *name)
{
    return child<QLabel>(window, name)->text();
}

inline void writeFile(const QString &path, int bytes)
{
    QFile file(path);
    // If the open fails, QVERIFY records the failure and returns, so nothing is written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

inline void setInstallMembers(const QString &ip, const QString &sdk, const QString &mac, const QString &method)
{
    Login::PebbleIP = ip;
    Login::SDKPath = sdk;
    Login::PebbleMac = mac;
    Login::Method = method;
}

inline int tableCount(const char *table)
{
    return TestSupport::rows(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)).value(0).value(0).toInt();
}

} // namespace WindowHelpers

#endif // WINDOWHELPERS_H
