#pragma once
// Ways into the report screens from anywhere in the app (the drawer's chips, the profile's report card): each
// finds the root navigator (the one holding anchor, else the app's) and does nothing without one.
#include <QString>
#include <functional>

class QWidget;
class ReportItem;

// The report form as a bottom sheet, opened for "BUG" or "SUGGESTION" (any other text opens it for a bug).
// onSubmitted runs after a successful send.
void openReportForm(QWidget* anchor, const QString& type, std::function<void()> onSubmitted = {});
// The "My Reports" page, pushed as a full page.
void openMyReports(QWidget* anchor);
// One report's page, pushed as a full page; null without a navigator.
QWidget* openReportDetail(QWidget* anchor, const ReportItem& report);
