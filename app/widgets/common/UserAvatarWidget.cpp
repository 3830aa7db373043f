/*
 * Draws a round avatar button and decides which picture it holds. refresh() picks the source and
 * starts either a decode or a network request whose bytes are decoded when they arrive;
 * showDecoded() hands the result to setPicture(), and paintEvent() draws it, or the initials while
 * it is null. The counter _decodes ties results to the latest request, so late ones are dropped.
 * The badges are child buttons whose discs and icons are painted by the avatar itself, and pad()
 * gives the size, the painting and the badge layout one common margin.
 */
#include "widgets/common/UserAvatarWidget.h"

#include "theme/FocusRing.h"
#include "theme/AppColors.h"

#include "core/Async.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ImageLoader.h"
#include "store/LocalStorageService.h"
#include "widgets/common/Icon.h"
#include "widgets/common/PictureDecoder.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

namespace {
// The badge starts hidden, and layoutBadges() decides when it shows. Its icon name is kept in the
// badgeIcon property, which paintEvent() reads back.
QToolButton* makeBadge(QWidget* parent, const QString& name, const QString& icon, const QString& objectName) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("badgeIcon", icon);
    b->setAutoRaise(true);
    b->hide();
    return b;
}
} // namespace

UserAvatarWidget::UserAvatarWidget(qreal size, QWidget* parent) : QAbstractButton(parent), _size(size) {
    setObjectName(QStringLiteral("userAvatar"));
    setAccessibleName(QStringLiteral("Profile picture"));
    setFocusPolicy(Qt::NoFocus);
    _edit = makeBadge(this, QStringLiteral("Change profile photo"), QStringLiteral("photo_camera"),
                      QStringLiteral("avatarEditBadge"));
    _remove = makeBadge(this, QStringLiteral("Remove profile photo"), QStringLiteral("delete"),
                        QStringLiteral("avatarRemoveBadge"));
    // The badges paint themselves: a filled disc with a white (or dark) icon.
    for (QToolButton* badge : {_edit, _remove}) {
        badge->setProperty("buttonStyle", QStringLiteral("icon"));
    }
    // The callbacks are looked up at the click, so a later setOnTap() or setOnRemove() takes
    // effect without connecting again.
    connect(_edit, &QToolButton::clicked, this, [this] {
        if (_onTap) _onTap();
    });
    connect(_remove, &QToolButton::clicked, this, [this] {
        if (_onRemove) _onRemove();
    });
    // Either badge flag turns off taps on the picture itself; from then on _onTap runs through the
    // edit badge. The flag counts, not the visibility: a remove badge hidden for want of a picture
    // still blocks the tap.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap && !_showEdit && !_showRemove) _onTap();
    });
    connect(&AuthService::instance(), &AuthService::changed, this, &UserAvatarWidget::refresh);
    // Must follow the creation of both badges, because refresh() calls layoutBadges(), which
    // dereferences them.
    refresh();
    // Every new avatar view refreshes the device copy when it is missing, stale or from another address.
    async::startDetached(AuthService::instance().syncAvatarToLocalStorage(), QStringLiteral("avatar copy"));
}

// Margin on each side of the circle, for the ring and for badges that overhang the edge. It
// follows the flags and not the badges' visibility, so the widget keeps its size when a picture
// comes or goes.
int UserAvatarWidget::pad() const { return (_ring || _showEdit || _showRemove) ? 5 : 0; }

// The diameter is rounded and the margin added on both sides: 36 with the ring gives 36 + 2 * 5 =
// 46, without ring or badges 36.
QSize UserAvatarWidget::sizeHint() const {
    const int side = int(_size + 0.5) + 2 * pad();
    return QSize(side, side);
}

// The picture is decoded for a certain diameter, so refresh() fetches and decodes it again for the
// new one.
void UserAvatarWidget::setDiameter(qreal size) {
    _size = size;
    updateGeometry();
    setFixedSize(sizeHint());
    refresh();
}

void UserAvatarWidget::setInitialsSize(qreal size) {
    _initialsSize = size;
    update();
}

// The hand cursor and keyboard focus are given only while a tap on the picture itself does
// something, under the same condition as the click handler in the constructor. The two must be
// changed together.
void UserAvatarWidget::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    setCursor(_onTap && !_showEdit && !_showRemove ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(_onTap && !_showEdit && !_showRemove ? Qt::StrongFocus : Qt::NoFocus);
}

void UserAvatarWidget::setOnRemove(std::function<void()> onRemove) { _onRemove = std::move(onRemove); }

void UserAvatarWidget::setShowEditBadge(bool show) {
    _showEdit = show;
    // Passes the stored callback back in just to have the cursor and the focus policy worked out
    // again for the new flag.
    setOnTap(_onTap);
    setFixedSize(sizeHint());
    // Called directly because the size may be unchanged, for example when the other badge already
    // gave the margin, and then no resize event comes to do it.
    layoutBadges();
}

void UserAvatarWidget::setShowRemoveBadge(bool show) {
    _showRemove = show;
    setOnTap(_onTap);
    setFixedSize(sizeHint());
    layoutBadges();
}

// The animation object is also the on/off state: pad() and paintEvent() test _ring. Asking twice
// for the same state therefore creates no second animation.
void UserAvatarWidget::setShowCometTail(bool show) {
    if (show && !_ring) {
        _ring = new QVariantAnimation(this);
        _ring->setStartValue(0.0);
        _ring->setEndValue(360.0);
        _ring->setDuration(kRingMs);
        // A loop count of -1 repeats until stop().
        _ring->setLoopCount(-1);
        connect(_ring, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _ringAngle = v.toDouble();
            update();
        });
        _ring->start();
    } else if (!show && _ring) {
        _ring->stop();
        _ring->deleteLater();
        // Cleared at once, although the object is deleted later, so that sizeHint() below already
        // leaves out the ring's margin.
        _ring = nullptr;
    }
    setFixedSize(sizeHint());
    layoutBadges();
}

bool UserAvatarWidget::ringRunning() const { return _ring && _ring->state() == QAbstractAnimation::Running; }

void UserAvatarWidget::showDecoded(const QByteArray& bytes, const QByteArray& fallback) {
    // Decoded off the interface's thread at the size it is drawn; bytes that are no picture the checks allow
    // show the fallback's picture, else the initials.
    const quint64 decode = ++_decodes;
    _decoding = true;
    // A 36 px avatar asks for 90 x 90 pixels, which leaves detail for screens with several
    // physical pixels to a logical one. The lower bound keeps a tiny diameter from asking for an
    // empty image.
    const int side = qMax(1, int(_size * 2.5));
    PictureDecoder::instance().decodeLater(
        this, bytes, QSize(side, side), PictureDecoder::Fit::Cover,
        [this, decode, fallback](const PictureDecoder::Decoded& result) {
            // If decode 4 starts while 3 is running, 3 comes back to find _decodes at 4 and leaves
            // both the picture and _decoding to its successor.
            if (decode != _decodes) return;
            _decoding = false;
            if (result.image.isNull() && !fallback.isEmpty()) showDecoded(fallback);
            else setPicture(result.image);
        });
}

// A null image is a valid argument and brings back the initials; pictureChanged is emitted for it
// as well.
void UserAvatarWidget::setPicture(const QImage& image) {
    _picture = image;
    update();
    emit pictureChanged();
}

// Starts over from the current session: drops what is running, works out initials and source, then
// decodes an inline picture or asks the network. The device copy goes before the account's
// address.
void UserAvatarWidget::refresh() {
    if (_request) {
        _request->abort();
        _request->deleteLater();
        _request = nullptr;
    }
    _requested.clear();
    const auto& user = AuthService::instance().currentUser();
    _initials = user ? user->initials() : QStringLiteral("A");
    if (_initials.isEmpty()) _initials = QStringLiteral("A");
    const QString device = LocalStorageService::instance().getCustomAvatarData().value_or(QString());
    const QString source = !device.isEmpty() ? device : (user ? user->avatarUrl : QString());
    // Set before layoutBadges(), which shows the remove badge only when there is a source. It says
    // that a source is named, not that it could be decoded.
    _hasSource = !source.isEmpty();
    layoutBadges();

    ++_decodes; // what an earlier refresh decodes is not shown
    // A dropped decode returns before it clears this flag, so it is cleared here; otherwise a
    // refresh that starts no decode would leave pictureSettled() false.
    _decoding = false;
    auto deviceBytes = [&]() -> QByteArray {
        if (device.isEmpty()) return {};
        return ImageLoader::decodeAvatarData(device).value_or(QByteArray());
    };

    // Stays empty when the device holds no copy and the account's address is not an inline image;
    // such an address is left to the network branch.
    const QString pictureData = source.startsWith(QLatin1String("data:image")) ? source : device;
    if (!pictureData.isEmpty()) {
        if (const auto bytes = ImageLoader::decodeAvatarData(pictureData)) {
            showDecoded(*bytes);
            return;
        }
    }
    // An inline picture that could not be decoded also gets this far; its "data:" prefix keeps it
    // from being taken for an address.
    if (!source.isEmpty() && !source.startsWith(QLatin1String("data:"))) {
        const auto url = ImageLoader::avatarNetworkUrl(source, ApiClient::instance().baseUrl());
        if (url) {
            _requested = url->toString();
            ImageLoader::Options options;
            options.withAuthorization = true;
            _request = ImageLoader::instance().load(*url, options, this);
            const QByteArray fallback = deviceBytes();
            connect(_request.data(), &ImageRequest::finished, this,
                    [this, fallback](const std::optional<QByteArray>& bytes) {
                        if (bytes && !bytes->isEmpty()) showDecoded(*bytes, fallback);
                        else if (!fallback.isEmpty()) showDecoded(fallback);
                        else setPicture(QImage());
                    });
        }
        // Anything else would be a local file path: the app never reads one from the server's record.
    }
    // Also reached while a network request is under way: the initials show until its bytes have
    // been decoded.
    setPicture(QImage());
}

void UserAvatarWidget::layoutBadges() {
    const int p = pad();
    // With a 36 px avatar and a margin of 5 the badge is 16 px; the edit badge starts at 5 + 36 -
    // 16 + 2 = 27 in both directions and ends at 43 of the 46 px, overhanging the circle by 2.
    const int badge = _size <= 40 ? 16 : 22;
    _edit->setVisible(_showEdit);
    _remove->setVisible(_showRemove && _hasSource);
    _edit->setGeometry(int(p + _size - badge + 2), int(p + _size - badge + 2), badge, badge);
    _remove->setGeometry(int(p + _size - badge + 4), qMax(0, p - 4), badge, badge);
}

void UserAvatarWidget::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutBadges();
}

void UserAvatarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int pd = pad();
    const QRectF circle(pd, pd, _size, _size);
    if (_ring) {
        const QRectF ringRect = circle.adjusted(-3, -3, 3, 3);
        QConicalGradient gradient(ringRect.center(), -_ringAngle);
        // Qt's conical gradient runs counter-clockwise; the tail fades in towards its head at 0.8 of the turn.
        gradient.setColorAt(0.0, QColor(255, 255, 255, 0));
        gradient.setColorAt(0.2, QColor(255, 255, 255, 255));
        gradient.setColorAt(0.55, AppColors::shade(AppColors::Shade::sky400, 200));
        gradient.setColorAt(0.999, AppColors::shade(AppColors::Shade::sky400, 0));
        p.setPen(QPen(QBrush(gradient), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ringRect);
        // The head (white) sits 0.2 of a turn past the gradient's start, counter-clockwise in Qt's terms; a
        // growing angle therefore moves it clockwise on screen.
        const double rad = qDegreesToRadians(-_ringAngle + 72.0);
        // The sine is subtracted because y grows downwards on screen. At a ring angle of 72 the
        // head is at the right edge, at 162 it is at the bottom.
        const QPointF head(ringRect.center().x() + ringRect.width() / 2 * std::cos(rad),
                           ringRect.center().y() - ringRect.height() / 2 * std::sin(rad));
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::shade(AppColors::Shade::sky400, 110));
        p.drawEllipse(head, 3.2, 3.2);
        p.setBrush(Qt::white);
        p.drawEllipse(head, 1.4, 1.4);
    }
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    QLinearGradient violet(circle.topLeft(), circle.bottomRight());
    violet.setColorAt(0, QColor(AppColors::Shade::violet500));
    violet.setColorAt(1, QColor(AppColors::Shade::indigo500));
    p.fillRect(circle, violet);
    if (!_picture.isNull()) {
        // Covers the circle and keeps the proportions: a 200 x 100 picture becomes 72 x 36 in a 36
        // px circle, and the clip cuts 18 px off each side.
        const QSizeF scaled = QSizeF(_picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, _picture);
    } else {
        QFont f = font();
        // Without a positive size of its own the text takes 0.4 of the diameter, so 36 gives 14
        // px; 6 px is the floor.
        f.setPixelSize(qMax(6, int(_initialsSize > 0 ? _initialsSize : _size * 0.4)));
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(circle, Qt::AlignCenter, _initials);
    }
    // Lifts the circular clip before the focus ring and the badge discs, which reach outside the
    // circle.
    p.restore();
    FocusRing::paintRound(p, this, circle.adjusted(-qMin(pd, 3), -qMin(pd, 3), qMin(pd, 3), qMin(pd, 3)));
    // Badge discs under the badge buttons.
    auto disc = [&](QToolButton* badge, const QColor& fill, const QColor& iconColor) {
        if (!badge->isVisible()) return;
        // A child's geometry is in the parent's coordinates, the ones this painter uses, so disc
        // and button coincide.
        const QRectF r = badge->geometry();
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        Icon::paint(p, r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22),
                    badge->property("badgeIcon").toString(), iconColor);
    };
    disc(_edit, QColor(AppColors::Shade::sky400), QColor(AppColors::Shade::slate900));
    disc(_remove, QColor(AppColors::Shade::red500), Qt::white);
}
