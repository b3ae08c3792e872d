// The framework's file filter form "Description|pattern;pattern|...||" as Qt name filters
// ("Description (pattern pattern)"), one per description/pattern pair.
#pragma once

#include <string>

#include <QStringList>

namespace qtui {

QStringList NameFiltersFrom(const std::string& filter);

}  // namespace qtui
