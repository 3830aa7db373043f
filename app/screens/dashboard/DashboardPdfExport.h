#pragma once
// The dashboard's two PDF exports, drawn with Qt's PDF writer. Both return false when the file cannot be written.
#include "models/dashboard/DashboardData.h"

#include <QString>

namespace DashboardPdfExport {
bool writeTodaySummary(const QString& path, const DashboardData& data, const QString& dayText);
bool writeTodos(const QString& path, const TodoList& todos, const QString& dayText);
} // namespace DashboardPdfExport
