/*
 * Builds a fixed page in its constructor: an optional back button at the top, then a title and a
 * note centred in the space that remains.
 */
#include "screens/shell/NotAvailablePage.h"

#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "theme/AppColors.h"

#include <QToolButton>
#include <QVBoxLayout>

NotAvailablePage::NotAvailablePage(const QString& title, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _title(title) {
    setObjectName(QStringLiteral("notAvailablePage"));
    // A page with a back action lies over other content, so it paints its own background; without
    // one, the parent shows through.
    setAutoFillBackground(bool(onBack));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    // An empty function tests false, so no button is made that could call it.
    if (onBack) {
        auto* back = new QToolButton(this);
        back->setObjectName(QStringLiteral("notAvailableBack"));
        back->setAccessibleName(QStringLiteral("Back"));
        back->setIcon(Icon::icon(QStringLiteral("arrow_back"), 22, AppColors::getTextPrimary(this)));
        back->setIconSize(QSize(22, 22));
        back->setAutoRaise(true);
        back->setCursor(Qt::PointingHandCursor);
        // Captures a copy, because the parameter ends with the constructor.
        connect(back, &QToolButton::clicked, this, [onBack] { onBack(); });
        layout->addWidget(back, 0, Qt::AlignLeft);
    }
    // Matches the stretch at the end, which keeps the texts vertically centred.
    layout->addStretch(1);
    auto* heading = frame::label(title, 24, 800, QStringLiteral("primary"), this);
    heading->setObjectName(QStringLiteral("notAvailableTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* note = frame::label(QStringLiteral("Not available yet"), 15, 500, QStringLiteral("secondary"), this);
    note->setObjectName(QStringLiteral("notAvailableText"));
    note->setAlignment(Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addWidget(note);
    layout->addStretch(1);
}
