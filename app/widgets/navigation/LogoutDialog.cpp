/*
 * Builds the card that asks before logging out and wires its two buttons. Texts and buttons are
 * children of the scroll page's column, while the layouts only place them. Either button closes
 * the card; the confirming one then emits a signal, leaving the logging out to its receivers.
 */
#include "widgets/navigation/LogoutDialog.h"

#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

LogoutDialog::LogoutDialog(QWidget* parent) : OverlayCard(Shape::Card, parent) {
    setObjectName(QStringLiteral("logoutDialog"));
    setAccessibleName(QStringLiteral("Log out?"));
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setCardWidthLimit(400);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);
    auto* title = frame::label(QStringLiteral("Log out?"), 18, 800, QStringLiteral("primary"), content);
    title->setObjectName(QStringLiteral("logoutTitle"));
    column->addWidget(title);
    auto* message = frame::label(QStringLiteral("Are you sure you want to log out of Strivora on this device?"), 14,
                                 500, QStringLiteral("secondary"), content);
    message->setObjectName(QStringLiteral("logoutMessage"));
    message->setWordWrap(true);
    column->addWidget(message);
    auto* row = new QHBoxLayout();
    // The stretch takes the row's spare width, which pushes both buttons to its trailing end.
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("logoutCancel"));
    cancel->setProperty("frameButton", QStringLiteral("text"));
    cancel->setCursor(Qt::PointingHandCursor);
    auto* confirm = new QPushButton(QStringLiteral("Log out"), content);
    confirm->setObjectName(QStringLiteral("logoutConfirm"));
    confirm->setProperty("frameButton", QStringLiteral("danger"));
    confirm->setCursor(Qt::PointingHandCursor);
    row->addWidget(cancel);
    row->addWidget(confirm);
    // Comes on top of the column's spacing of 10, so the buttons sit 16 pixels below the message.
    column->addSpacing(6);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(confirm, &QPushButton::clicked, this, [this] {
        // Closing comes first, so a slot connected directly to the signal runs after the close
        // call.
        close(true);
        Q_EMIT logoutConfirmed();
    });
}
