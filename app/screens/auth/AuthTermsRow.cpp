/*
 * Builds a row with a hand-painted checkbox and a wrapping sentence beside it, and reports whether
 * the box is ticked. The box keeps QCheckBox's state, keyboard and signal handling and replaces
 * only its hit area and painting, so isAccepted reads the live state and nothing is stored twice.
 * The sentence is a plain label with no tie to the box, so clicking the text does not toggle it.
 */
#include "screens/auth/AuthTermsRow.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

class AuthTermsRow::Box final : public QCheckBox {
public:
    explicit Box(QWidget* parent) : QCheckBox(parent) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 22);
    }

protected:
    // The style's own click area need not match what is painted here, so the whole 22 px square
    // takes the click.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset holds half of the 1.6 px pen (0.8 px) and leaves the outer edge to the focus
        // ring.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor sky = AppColors::skyBlue();
        p.setPen(QPen(isChecked() ? sky : AppColors::getTextMuted(this), 1.6));
        p.setBrush(isChecked() ? sky : Qt::transparent);
        p.drawRoundedRect(box, 5, 5);
        if (isChecked()) {
            QPen tick(AppColors::onSky(), 2.2);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            p.setPen(tick);
            QPainterPath path;
            // The tick is placed by fractions of the box: 22 - 3 = 19 px wide, so it starts at x =
            // 1.5 + 19 * 0.24 = 6.06.
            path.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
            path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
            path.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
            p.drawPath(path);
        }
        if (FocusRing::shown(this)) {
            p.setPen(QPen(AppColors::shade(AppColors::Shade::sky400, 150), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }
};

AuthTermsRow::AuthTermsRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("termsRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QString text = QStringLiteral("I agree to Strivora Terms of Service and Privacy Policy.");
    _box = new Box(this);
    _box->setObjectName(QStringLiteral("termsCheckbox"));
    _box->setAccessibleName(text);
    row->addWidget(_box, 0, Qt::AlignTop);
    auto* termsText = new QLabel(this);
    termsText->setObjectName(QStringLiteral("termsText"));
    termsText->setTextFormat(Qt::PlainText);
    termsText->setText(text);
    termsText->setFont(AppTheme::font(13, 500));
    termsText->setProperty("tone", QStringLiteral("secondary"));
    termsText->setWordWrap(true);
    row->addWidget(termsText, 1);
}

bool AuthTermsRow::isAccepted() const { return _box->isChecked(); }
