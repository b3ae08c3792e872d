#include "platform/qt/FileFilter.h"

namespace qtui {

QStringList NameFiltersFrom(const std::string& filter)
{
    QStringList out;
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        if (description.isEmpty() && patterns.isEmpty()) break;  // the closing "||"
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns.isEmpty()) patterns = QStringLiteral("*");
        // Qt reads the patterns from the last parentheses; add them unless the description
        // already ends with exactly these.
        const QString tail = QStringLiteral("(") + patterns + QStringLiteral(")");
        if (description.endsWith(tail))
            out << description;
        else if (description.isEmpty())
            out << patterns;
        else
            out << description + QStringLiteral(" ") + tail;
    }
    return out;
}

}  // namespace qtui
