#ifndef PRINTING_H
#define PRINTING_H

#include <QString>

#endif // PRINTING_H
