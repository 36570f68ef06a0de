/*
 * Turns a byte count into its decimal digits and the word bytes.
 */
#include "sizetext.h"

QString archiveSizeText(qint64 bytes)
{
    return QString::number(bytes) + QLatin1String(" bytes");
}
