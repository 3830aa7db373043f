#include "StatusBarItem.h"
#include "theme/AppColors.h"

#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSystemTrayIcon>

StatusBarItem::StatusBarItem(bool withTrayIcon, QObject* parent) : QObject(parent) {
    if (!withTrayIcon) return;
    _tray = std::make_unique<QSystemTrayIcon>();
    // Most trays open the menu on a right click only; a plain click opens it as well.
    connect(_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && _menu) _menu->popup(QCursor::pos());
    });
}

StatusBarItem::~StatusBarItem() {
    if (_tray) _tray->setContextMenu(nullptr);
}

QString StatusBarItem::toolTip() const { return _tray ? _tray->toolTip() : _title; }

void StatusBarItem::setTitle(const QString& title) {
    _title = title;
    if (!_tray) return;
    _tray->setToolTip(title);
    // The icon changes once a minute at most; redrawing it every second would wake the tray for nothing.
    const QString key = title.left(1) + iconText(title);
    if (key != _iconKey) {
        _iconKey = key;
        _tray->setIcon(iconFor(title));
    }
    if (!_tray->isVisible()) _tray->show();
}

void StatusBarItem::setMenu(std::unique_ptr<QMenu> menu) {
    if (_tray) _tray->setContextMenu(menu.get());
    // The old menu may be the one whose click led here (Pause answered at once with the paused state): it is
    // deleted once that click has been handled, not in the middle of it.
    if (_menu) _menu.release()->deleteLater();
    _menu = std::move(menu);
}

QString StatusBarItem::iconText(const QString& title) {
    static const QRegularExpression time(QStringLiteral("^\\S+ (\\d+):\\d\\d"));
    const auto match = time.match(title);
    return match.hasMatch() ? match.captured(1) : QString();
}

QIcon StatusBarItem::iconFor(const QString& title) {
    constexpr int size = 64;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QString minutes = iconText(title);
    const bool paused = title.startsWith(QChar(0x23F8));
    const QColor disc = paused ? QColor(AppColors::Shade::amber500) : QColor(AppColors::Shade::sky400);
    if (minutes.isEmpty()) {
        // A clock face.
        p.setPen(QPen(QColor(AppColors::Shade::sky400), 6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(7, 7, 50, 50));
        p.drawLine(QPointF(32, 32), QPointF(32, 16));
        p.drawLine(QPointF(32, 32), QPointF(44, 38));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(2, 2, 60, 60));
        QFont font;
        font.setBold(true);
        font.setPixelSize(minutes.size() > 2 ? 24 : 34);
        p.setFont(font);
        p.setPen(QColor(AppColors::Shade::pipNight));
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, minutes);
    }
    p.end();
    return QIcon(pixmap);
}
