/*
 * Draws a rounded track and lays two equally wide checkable buttons on it. The buttons hold the
 * selected mode themselves; setCreateMode checks one and Qt unchecks the other. Whoever uses the
 * tab listens to the buttons' own signals, as the class adds none.
 */
#include "screens/auth/AuthModeTab.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

AuthModeTab::AuthModeTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authModeTab"));
    setAccessibleName(QStringLiteral("Sign In or Create Account"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    _signIn = makeHalf(QStringLiteral("signInTab"), QStringLiteral("Sign In"));
    _createAccount = makeHalf(QStringLiteral("createAccountTab"), QStringLiteral("Create Account"));
    row->addWidget(_signIn, 1);
    row->addWidget(_createAccount, 1);
    setFixedHeight(52);
}

// Checking a half in code emits toggled but not clicked, and nothing at all if it is already
// checked.
void AuthModeTab::setCreateMode(bool create) { (create ? _createAccount : _signIn)->setChecked(true); }

void AuthModeTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::getCardBorder(this), 1));
    p.setBrush(AppColors::getCardSurfaceLight(this));
    // The half-pixel inset puts the 1-pixel border wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

QPushButton* AuthModeTab::makeHalf(const QString& objectName, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setProperty("buttonStyle", QStringLiteral("segment"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(AppTheme::font(14, 700));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return b;
}
