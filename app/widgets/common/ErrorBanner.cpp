/*
 * Builds an icon beside a wrapping text and lets setMessage drive what is shown. The stored
 * message, the label, the accessible name and the visibility change together there, so they cannot
 * disagree.
 */
#include "widgets/common/ErrorBanner.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/IconLabel.h"

#include <QHBoxLayout>
#include <QLabel>

ErrorBanner::ErrorBanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("errorBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    _icon = new IconLabel(QStringLiteral("error_outline"), 20, this);
    _icon->setColor(AppColors::error());
    row->addWidget(_icon, 0, Qt::AlignTop);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("errorBannerText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setFont(AppTheme::font(13, 600));
    _text->setProperty("tone", QStringLiteral("error"));
    row->addWidget(_text, 1);
    setMessage(std::nullopt);
}

void ErrorBanner::setMessage(const std::optional<QString>& message) {
    // An empty string is stored as nullopt, so message() has a value exactly when the banner is
    // set visible.
    _message = message && !message->isEmpty() ? message : std::nullopt;
    _text->setText(_message.value_or(QString()));
    setAccessibleName(_message.value_or(QString()));
    setVisible(_message.has_value());
}
