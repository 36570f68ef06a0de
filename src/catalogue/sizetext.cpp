#include "sizetext.h"

#include <cmath>

namespace {

// Two decimals rounded from the exact value, an exact tie to the even
// hundredth. QString::number and printf do not agree on ties, so the
// rounding is done here: a float carries 24 significant bits and 100 needs
// 7, so the product below is exact in a double.
QString twoDecimals(float value)
{
    const double hundredths = static_cast<double>(value) * 100.0;
    double whole = std::floor(hundredths);
    const double fraction = hundredths - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;

    QString digits = QString::number(std::fabs(whole), 'f', 0).rightJustified(3, QLatin1Char('0'));
    digits.insert(digits.size() - 2, QLatin1Char('.'));
    if (whole < 0)
        digits.prepend(QLatin1Char('-'));
    return digits;
}

} // namespace

QString archiveSizeText(qint64 bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    // Single precision, a threshold of 1024 and a divisor of 1000, as the
    // size has always been shown; past TB the number simply grows.
    float x = static_cast<float>(bytes);
    QString unit = QStringLiteral("bytes");
    for (const char *next : units) {
        if (!(x >= 1024.0f))
            break;
        unit = QLatin1String(next);
        x = x / 1000.0f;
    }
    return twoDecimals(x) + QLatin1Char(' ') + unit;
}
