/*
 * Defines the app's logging categories and writes ready-made text to whichever one the caller
 * passes. Each category starts at info level, so warnings pass by default while debug lines need a
 * rule that enables them.
 */
#include "core/Log.h"

Q_LOGGING_CATEGORY(lcCore, "strivora.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "strivora.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApi, "strivora.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConnectivity, "strivora.connectivity", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "strivora.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAuth, "strivora.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFlags, "strivora.flags", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBranding, "strivora.branding", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTheme, "strivora.theme", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotifications, "strivora.notifications", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "strivora.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "strivora.platform", QtInfoMsg)

namespace logx {

// The check is needed here because a QMessageLogger used directly, unlike the qCDebug macro, does
// not test the category itself. No source file or line is passed on.
void line(const QLoggingCategory& category, const QString& text) {
    if (category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << text;
}

QString taggedText(const QString& tag, const QString& subject, const QString& error) {
    return tag + subject + QStringLiteral(": ") + error;
}

// The text is joined before line() tests the category, so it costs a little even when debug is
// off.
void tagged(const QLoggingCategory& category, const QString& tag, const QString& subject, const QString& error) {
    line(category, taggedText(tag, subject, error));
}

void warn(const QLoggingCategory& category, const QString& text) {
    if (category.isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).warning().noquote() << text;
}

} // namespace logx
