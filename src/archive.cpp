/*
 * Both archive entry points ignore their path: packing always reports failure, unpacking does
 * nothing.
 */
#include "archive.h"

bool CompressTest(const QString &archivePath)
{
    Q_UNUSED(archivePath);
    return false;
}

void DecompressTest(const QString &archivePath)
{
    Q_UNUSED(archivePath);
}
