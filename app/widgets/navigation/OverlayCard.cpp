/*
 * Wraps a dialog's or sheet's scrolling column in a painted box and ties it to the handle that the
 * navigator gives out. openOn passes the options to the navigator and adopts the handle; showOn
 * does the same and then waits for the handle's closed signal. From then on results, the keeper
 * and the refusal text go through that handle. Sizes start from the column: its height plus the
 * margins is what the card asks for, and relayout posts a request so that the card is placed
 * again.
 */
#include "widgets/navigation/OverlayCard.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/ScrollPage.h"

#include <QCoreApplication>
#include "core/NextSignal.h"
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {
constexpr qreal kSheetRadius = 24;
} // namespace

OverlayCard::OverlayCard(Shape shape, QWidget* parent) : QWidget(parent), _shape(shape) {
    setAttribute(Qt::WA_TranslucentBackground);
    _options.bottomSheet = shape == Shape::BottomSheet;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new ScrollPage(this);
    _scroll->setObjectName(QStringLiteral("overlayScroll"));
    outer->addWidget(_scroll);
    setShadowMargin(shape == Shape::BottomSheet ? 0 : 14);
}

OverlayCard::~OverlayCard() = default;

void OverlayCard::setCardWidthLimit(int width) {
    _maxCardWidth = width;
    updateGeometry();
}

void OverlayCard::setShadowMargin(int margin) {
    _cardMargin = margin;
    // The column stays one pixel inside the card's border.
    const int inset = margin > 0 ? margin + 1 : 0;
    // The card's default margin of 14 gives an inset of 15 on all four sides; a sheet's 0 stays 0,
    // so its column runs to the edges.
    layout()->setContentsMargins(inset, inset, inset, inset);
    updateGeometry();
}

OverlayOptions OverlayCard::overlayOptions() const {
    OverlayOptions options = _options;
    // The navigator's limit covers the whole widget, shadow room included: 440 with a margin of 14
    // on both sides becomes 468, and the visible box stays 440 wide.
    options.maxWidth = _maxCardWidth + 2 * _cardMargin;
    options.closesWithFrame = _closesWithFrame;
    return options;
}

OverlayHandle* OverlayCard::openOn(Navigator& navigator) {
    OverlayHandle* handle = navigator.openOverlay(this, overlayOptions());
    setOverlayHandle(handle);
    return handle;
}

void OverlayCard::setOverlayHandle(OverlayHandle* handle) {
    _handle = handle;
    if (!handle) return;
    // A keeper set before opening waits in _keeper until here; one set later reaches the handle
    // straight from setKeeper.
    if (_keeper) handle->setKeeper(_keeper);
    // A refusal is told once: in the card when it comes back, else (it ended instead) on its navigator.
    connect(handle, &OverlayHandle::closed, this, [this, handle] {
        // Taking the refusal out of its field leaves nothing for the notKept handler below, so the
        // message is told in one place. This runs before the card's own closed signal, whose
        // connection is made last.
        const std::optional<PendingRefusal> refusal = std::exchange(_refusal, std::nullopt);
        if (auto* navigator = qobject_cast<Navigator*>(handle->parent()); refusal && navigator)
            navigator->showSnackBar(refusal->elsewhere, SnackKind::Error);
    });
    // The navigator connected to notKept when it opened the overlay, so by now it has brought the card back or
    // ended it (and the closing above has told the refusal).
    connect(handle, &OverlayHandle::notKept, this, [this] {
        const std::optional<PendingRefusal> refusal = std::exchange(_refusal, std::nullopt);
        if (refusal && !isClosed()) showRefusal(refusal->message);
    });
    connect(handle, &OverlayHandle::closed, this, &OverlayCard::closed);
}

void OverlayCard::refuse(const QString& message, const QString& elsewhere) { _refusal = PendingRefusal{message, elsewhere}; }

void OverlayCard::showRefusal(const QString& message) {
    if (!_refusalLabel) {
        _refusalLabel = frame::label(QString(), 13, 600, QStringLiteral("danger"), _scroll->column());
        _refusalLabel->setObjectName(QStringLiteral("overlayRefusal"));
        _refusalLabel->setWordWrap(true);
        QVBoxLayout* column = body();
        // With three items the line goes in at index 2, above the last; an empty column would give
        // -1, hence the floor of 0.
        column->insertWidget(std::max(0, column->count() - 1), _refusalLabel);
    }
    _refusalLabel->setText(message);
    _refusalLabel->setAccessibleName(message);
    _refusalLabel->show();
    relayout();
}

void OverlayCard::setKeeper(OverlayHandle::Keeper keeper) {
    _keeper = std::move(keeper);
    if (_handle) _handle->setKeeper(_keeper);
}

QCoro::Task<QVariant> OverlayCard::showOn(Navigator& navigator) {
    QPointer<OverlayHandle> handle = openOn(navigator);
    // A handle that closed during opening has already sent its signal, so it must not be waited
    // for.
    if (!handle || handle->isClosed()) co_return QVariant();
    const QVariant result = (co_await async::nextSignal(handle.data(), &OverlayHandle::closed)).value_or(QVariant());
    co_return result;
}

void OverlayCard::close(const QVariant& result) {
    if (_handle) _handle->close(result);
}

Navigator* OverlayCard::navigatorFor(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
    return NavigationService::instance().navigator();
}

QVBoxLayout* OverlayCard::body() const {
    return _scroll->columnLayout();
}

int OverlayCard::heightForWidth(int width) const {
    const QMargins m = layout()->contentsMargins();
    // At width 468 with insets of 15 the column gets 438; a width smaller than the insets counts
    // as 0 rather than negative.
    const int inner = std::max(0, width - m.left() - m.right());
    QLayout* column = body();
    const int h = column->hasHeightForWidth() ? column->totalHeightForWidth(inner) : column->totalSizeHint().height();
    return h + m.top() + m.bottom();
}

QSize OverlayCard::sizeHint() const {
    const int width = _maxCardWidth + 2 * _cardMargin;
    return {width, heightForWidth(width)};
}

QSize OverlayCard::minimumSizeHint() const {
    return {200, 120};
}

CardDecoration OverlayCard::decoration() const {
    return AppTheme::cardDecoration(this);
}

void OverlayCard::relayout() {
    // Dropping the layout's cached sizes first lets the next heightForWidth measure the changed
    // content.
    if (QLayout* column = body()) column->invalidate();
    _scroll->column()->updateGeometry();
    updateGeometry();
    // The navigator places its overlays again when their content asks for a new layout.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void OverlayCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_shape == Shape::Card) {
        decoration().paint(p, QRectF(rect()).adjusted(_cardMargin, _cardMargin, -_cardMargin, -_cardMargin));
        return;
    }
    const QRectF r(rect());
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + kSheetRadius);
    // Angles count counter-clockwise from three o'clock: 180 with a sweep of -90 runs from the
    // left edge up to the top, and the second arc goes from 90 to 0, from the top to the right
    // edge.
    path.arcTo(QRectF(r.left(), r.top(), 2 * kSheetRadius, 2 * kSheetRadius), 180, -90);
    path.lineTo(r.right() - kSheetRadius, r.top());
    path.arcTo(QRectF(r.right() - 2 * kSheetRadius, r.top(), 2 * kSheetRadius, 2 * kSheetRadius), 90, -90);
    path.lineTo(r.right(), r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, decoration().fill);
}
