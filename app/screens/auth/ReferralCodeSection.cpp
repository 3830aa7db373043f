/*
 * Shows a link that, once clicked, gives way to a labelled code field. Both exist from
 * construction, with the field's block hidden; the click runs showField, which swaps them and
 * moves the focus. No path leads back, so _fieldShown stays true once set.
 */
#include "screens/auth/ReferralCodeSection.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/form/IconInputBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ReferralCodeSection::ReferralCodeSection(QLineEdit* field, QWidget* parent) : QWidget(parent), _field(field) {
    setObjectName(QStringLiteral("referralSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _link = new QPushButton(QStringLiteral("Have a referral code? (Get \u20B950 Credit)"), this);
    _link->setObjectName(QStringLiteral("referralLink"));
    _link->setAccessibleName(_link->text());
    _link->setFlat(true);
    _link->setProperty("buttonStyle", QStringLiteral("link"));
    _link->setCursor(Qt::PointingHandCursor);
    _link->setFont(AppTheme::font(13, 600));
    _link->setIcon(Icon::icon(QStringLiteral("card_giftcard"), 18, AppColors::skyBlue()));
    _link->setIconSize(QSize(18, 18));
    column->addWidget(_link, 0, Qt::AlignLeft);
    // The caller's field is placed in the box, not a new one. It must not be null, as showField
    // uses it unchecked.
    _block = new IconInputBox(QStringLiteral("referralCodeBlock"), QStringLiteral("Referral Code (Optional)"),
                              QStringLiteral("card_giftcard"), _field, this);
    _block->hide();
    column->addWidget(_block);
    connect(_link, &QPushButton::clicked, this, &ReferralCodeSection::showField);
}

void ReferralCodeSection::showField() {
    _fieldShown = true;
    _link->hide();
    _block->show();
    // Focus follows show(), because a hidden widget cannot hold it.
    _field->setFocus();
}
