/*
 * Turns a sideways drag on the content into an offset, and the offset into the content's position
 * and the red area behind it. The content's mouse and key events arrive through eventFilter, which
 * sets the offset directly during a drag; on release, dismiss or animateTo moves it on through the
 * animation. The Delete key and the accessible action end in the same dismiss. Once _dismissed is
 * set the filter handles no more input, and the signal follows when the slide has ended.
 */
#include "screens/notifications/SwipeToDeleteRow.h"
#include "theme/AppColors.h"

#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
const QColor kDeleteRed(AppColors::Shade::red500);
constexpr qreal kRowRadius = 16;
constexpr int kSlideMs = 200;

// The content as a button with one more action, "Delete", which dismisses its row.
class SwipeContentAccessible final : public QAccessibleWidget {
public:
    explicit SwipeContentAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    // QAccessibleWidget does not know a button's text, so it is supplied here when no accessible
    // name is set.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return {pressAction(), SwipeToDeleteRow::deleteActionName()};
    }

    QString localizedActionDescription(const QString& action) const override {
        if (action == SwipeToDeleteRow::deleteActionName()) return QStringLiteral("Deletes this notification");
        return QAccessibleWidget::localizedActionDescription(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == SwipeToDeleteRow::deleteActionName()) return {QStringLiteral("Delete")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            button()->click();
        } else if (action == SwipeToDeleteRow::deleteActionName()) {
            // The row is found as the content's parent, which the row's constructor sets. For
            // content prepared but not yet in a row the cast fails and the action does nothing.
            if (auto* row = qobject_cast<SwipeToDeleteRow*>(widget()->parentWidget())) row->dismiss();
        }
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

const char* kSwipeContentProperty = "swipeToDeleteContent";

// Qt asks an installed factory about objects of the whole application, so this one answers just
// for marked buttons; null leaves the object to the other factories.
QAccessibleInterface* swipeContentFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button || !button->property(kSwipeContentProperty).toBool()) return nullptr;
    return new SwipeContentAccessible(button);
}
} // namespace

QString SwipeToDeleteRow::deleteActionName() { return QStringLiteral("Delete"); }

void SwipeToDeleteRow::prepareContent(QWidget* content) {
    static const bool installed = [] {
        QAccessible::installFactory(swipeContentFactory);
        return true;
    }();
    Q_UNUSED(installed);
    content->setProperty(kSwipeContentProperty, true);
}

SwipeToDeleteRow::SwipeToDeleteRow(QWidget* content, QWidget* parent) : QWidget(parent), _content(content) {
    prepareContent(content);
    // The row has no layout, so it copies the size policy and forwards the size hints for a parent
    // layout to size it like its content.
    setSizePolicy(content->sizePolicy());
    content->setParent(this);
    // An interface made for the content before prepareContent is kept as it is (without the Delete action; the
    // Delete key still works): deleting it would leave a screen reader holding its id with nothing behind it.
    content->installEventFilter(this);
    _slide.setDuration(kSlideMs);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toReal()); });
}

QSize SwipeToDeleteRow::sizeHint() const { return _content->sizeHint(); }
QSize SwipeToDeleteRow::minimumSizeHint() const { return _content->minimumSizeHint(); }
bool SwipeToDeleteRow::hasHeightForWidth() const { return _content->hasHeightForWidth(); }
int SwipeToDeleteRow::heightForWidth(int width) const { return _content->heightForWidth(width); }

void SwipeToDeleteRow::dismiss() {
    if (_dismissed) return;
    // Set before the slide starts, so that a second call returns early and a press cannot stop the
    // slide on its way out.
    _dismissed = true;
    _dragging = false;
    _tracking = false;
    _slide.stop();
    // Connected here rather than in the constructor, because a slide back to 0 also ends in
    // finished and must not report a dismissal.
    connect(&_slide, &QVariantAnimation::finished, this, [this] { Q_EMIT dismissed(); }, Qt::SingleShotConnection);
    animateTo(width());
}

void SwipeToDeleteRow::animateTo(qreal target) {
    _slide.stop();
    // Starting at the current offset avoids a jump: a 400 px wide row let go at 120 slides from
    // 120 to 0, or to 400 if flung.
    _slide.setStartValue(_offset);
    _slide.setEndValue(target);
    _slide.start();
}

void SwipeToDeleteRow::setOffset(qreal offset) {
    // A drag towards the end side gives a negative distance, which becomes 0, so the content stays
    // put.
    offset = std::clamp<qreal>(offset, 0, std::max(0, width()));
    // qFuzzyCompare does not work against 0, so both values are shifted by 1.
    if (qFuzzyCompare(offset + 1, _offset + 1)) return;
    _offset = offset;
    placeContent();
    update();
}

void SwipeToDeleteRow::placeContent() {
    const int shift = int(std::lround(_offset));
    // Child geometry is not mirrored by Qt, so the sign is chosen here: an offset of 120.4 gives x
    // = -120 left-to-right and 120 right-to-left. The content keeps the row's full size and is cut
    // off at its edge, not squeezed.
    _content->setGeometry(isRightToLeft() ? shift : -shift, 0, width(), height());
}

void SwipeToDeleteRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void SwipeToDeleteRow::paintEvent(QPaintEvent*) {
    if (_offset <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only where the content has moved away: the content's own rounded box stays as it is.
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
    QPainterPath covered;
    covered.addRoundedRect(QRectF(_content->geometry()), kRowRadius, kRowRadius);
    // The clip holds for the icon too, so the moving content uncovers it. In a 400 px row,
    // left-to-right, the icon spans 356 to 380: at offset 30 the content ends at 370 and hides
    // part of it, at 120 it ends at 280.
    p.setClipPath(back.subtracted(covered));
    p.setPen(QPen(frame::withAlpha(kDeleteRed, 0.35), 1));
    p.setBrush(frame::withAlpha(kDeleteRed, 0.15));
    p.drawPath(back);
    const int size = 24;
    const qreal x = isRightToLeft() ? 20 : width() - 20 - size;
    Icon::paint(p, QRectF(x, (height() - size) / 2.0, size, size), QStringLiteral("delete"), kDeleteRed);
}

bool SwipeToDeleteRow::isFling(quint64 releaseTime) const {
    // The speed over the pointer's last 100 ms before the release; a pointer that stopped before letting go
    // leaves no samples there. Samples within one millisecond count as one millisecond apart.
    if (releaseTime == 0) return false;
    const Sample* first = nullptr;
    for (const Sample& sample : _samples)
        if (sample.time + 100 >= releaseTime) {
            first = &sample;
            break;
        }
    // A single sample in the window gives no speed. With 20 px at 1000 ms, 60 px at 1050 ms and a
    // release at 1060, the speed is 40 / 0.05 = 800 px/s, a fling; moving back gives a negative
    // speed, which is none.
    if (!first || first == &_samples.back()) return false;
    const Sample& last = _samples.back();
    const double seconds = double(std::max<quint64>(1, last.time - first->time)) / 1000.0;
    return (last.distance - first->distance) / seconds >= kFlingPixelsPerSecond;
}

bool SwipeToDeleteRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _content || _dismissed) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            _tracking = true;
            _dragging = false;
            _pressPos = e->globalPosition();
            _samples.clear();
            if (e->timestamp() != 0) _samples.push_back({e->timestamp(), 0});
            if (_slide.state() == QAbstractAnimation::Running) _slide.stop();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!_tracking || !(e->buttons() & Qt::LeftButton)) break;
        const QPointF delta = e->globalPosition() - _pressPos;
        const qreal towardsStart = isRightToLeft() ? delta.x() : -delta.x();
        if (!_dragging) {
            // Left-to-right, 12 px left and 5 down starts a drag; 12 left and 15 down does not.
            // The test is not repeated during the drag, so later vertical movement does not end
            // it.
            if (towardsStart <= kDragStartDistance || std::abs(delta.x()) <= std::abs(delta.y())) break;
            _dragging = true;
            // The press becomes a drag: the content must not take the release as a click.
            if (auto* button = qobject_cast<QAbstractButton*>(_content)) button->setDown(false);
        }
        setOffset(towardsStart);
        // An event without a time (0) says nothing about the speed.
        if (e->timestamp() != 0) {
            _samples.push_back({e->timestamp(), towardsStart});
            if (_samples.size() > 16) _samples.erase(_samples.begin());
        }
        // If the move were passed on, a pressed QAbstractButton would go down again under the
        // pointer and the release would click it.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        _tracking = false;
        if (!_dragging) break;
        _dragging = false;
        // In a 400 px row, 160 px or more dismisses at any speed; a shorter drag needs a fling.
        if (_offset >= width() * kDismissFraction || isFling(e->timestamp())) dismiss();
        else animateTo(0);
        return true;
    }
    case QEvent::KeyPress: {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
            dismiss();
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}
