#pragma once
// One logging category per area ("strivora.<area>"), and the helper that writes the bracketed tags exactly:
//   logTagged(lcApi(), "[ApiClient GET Error] ", path, error)  ->  "[ApiClient GET Error] /x: error"
// Debug lines are off by default outside tests; enable with QT_LOGGING_RULES="strivora.*.debug=true".
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcConnectivity)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcFlags)
Q_DECLARE_LOGGING_CATEGORY(lcBranding)
Q_DECLARE_LOGGING_CATEGORY(lcTheme)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace logx {
// Writes one debug line as it stands (no quoting, no added spaces).
void line(const QLoggingCategory& category, const QString& text);
// tag + subject + ": " + error, e.g. ("[Sync Error on ", "/todos]", "boom") or ("[Token Refresh Error]", "", e).
void tagged(const QLoggingCategory& category, const QString& tag, const QString& subject, const QString& error);
// The same text, for callers that need it.
QString taggedText(const QString& tag, const QString& subject, const QString& error);
// A warning the user-facing side should see even without debug rules (e.g. a missing font, a store error).
void warn(const QLoggingCategory& category, const QString& text);
} // namespace logx
