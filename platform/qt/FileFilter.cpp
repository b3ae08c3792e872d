#include "platform/qt/FileFilter.h"

namespace qtui {

QStringList NameFiltersFrom(const std::string& filter)
{
    QStringList out;
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        if (description.isEmpty() && patterns.isEmpty()) break;  // the closing "||"
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns.isEmpty()) patterns = QStringLiteral("*");
        // Qt reads the patterns from the last parentheses; add them unless the description
        // already ends with exactly these (written with ';' between them, as the framework's
        // filters do, or with blanks).
        const QString tail = QStringLiteral("(") + patterns + QStringLiteral(")");
        QString listed = tail;
        listed.replace(QLatin1Char(' '), QLatin1Char(';'));
        if (description.endsWith(listed))
            description = description.left(description.size() - listed.size()) + tail;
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
