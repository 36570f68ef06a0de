#ifndef SIZETEXT_H
#define SIZETEXT_H

#include <QString>

// The library archive's size as the Statistics window shows it ("1.02 KB").
QString archiveSizeText(qint64 bytes);

#endif // SIZETEXT_H
