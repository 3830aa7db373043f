#include "screens/shell/ConnectivityBanner.h"
#include "theme/AppColors.h"

#include "services/infra/ConnectivityService.h"
#include "services/sync/SyncService.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/ArcSpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kColorChangeMs = 200;
constexpr int kBannerIconSize = 16;

// One line, cut with an ellipsis when the strip is too narrow. The full text stays available to readers.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setFullText(const QString& text) {
        _full = text;
        setAccessibleName(text);
        updateGeometry();
        elide();
    }
    [[nodiscard]] QString fullText() const { return _full; }
    [[nodiscard]] QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(_full) + 2, fontMetrics().height()};
    }
    // Allows the layout to squeeze the label below its text's width; the text is then elided.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, width())); }
    QString _full;
};

// A small white ring segment that turns while the outbox replays.
class Spinner final : public ArcSpinner {
public:
    explicit Spinner(QWidget* parent) : ArcSpinner(kBannerIconSize, Qt::white, 2, 2, parent) {}
};

} // namespace

// The band itself: a full-width colour behind one centred row (icon or spinner, then the message).
class ConnectivityBanner::Strip final : public QWidget {
public:
    explicit Strip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("connectivityStrip"));
        // Clicks go to whatever lies below: the strip has nothing to press.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        _icon = new IconLabel(QString(), kBannerIconSize, this);
        _icon->setObjectName(QStringLiteral("connectivityStripIcon"));
        _icon->setColor(Qt::white);
        _spinner = new Spinner(this);
        _spinner->setObjectName(QStringLiteral("connectivityStripSpinner"));
        _label = new ElidedLabel(this);
        _label->setObjectName(QStringLiteral("connectivityStripMessage"));
        // White on every strip colour, like the icon and the spinner; set here because the strip may show in the
        // first frame, before the application's style sheet.
        QPalette labelPalette = _label->palette();
        labelPalette.setColor(QPalette::WindowText, Qt::white);
        _label->setPalette(labelPalette);
        QFont font = _label->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        _label->setFont(font);

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 7, 16, 7);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(_icon, 0, Qt::AlignVCenter);
        row->addWidget(_spinner, 0, Qt::AlignVCenter);
        row->addWidget(_label, 0, Qt::AlignVCenter);
        row->addStretch(1);

        _colorChange.setDuration(kColorChangeMs);
        _colorChange.setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(&_colorChange, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _color = value.value<QColor>();
            update();
        });
    }

    // fromNothing: the strip appears now, so it starts in its colour rather than fading from a stale one.
    void present(const BannerData& data, bool fromNothing) {
        _label->setFullText(data.message);
        _icon->setIconName(data.icon);
        _icon->setVisible(!data.busy);
        _spinner->setVisible(data.busy);
        _colorChange.stop();
        if (fromNothing || !_color.isValid()) {
            _color = data.color;
        } else if (_color != data.color) {
            _colorChange.setStartValue(_color);
            _colorChange.setEndValue(data.color);
            _colorChange.start();
        }
        update();
    }

    [[nodiscard]] QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), _color);
    }

private:
    IconLabel* _icon;
    Spinner* _spinner;
    ElidedLabel* _label;
    QVariantAnimation _colorChange;
    QColor _color;
};

std::optional<ConnectivityBanner::BannerData> ConnectivityBanner::bannerFor(bool online, bool syncing, int pendingCount) {
    if (!online)
        return BannerData{QStringLiteral("Offline \u2014 your changes are saved on this device"), QColor(AppColors::Shade::amber700),
                          QStringLiteral("cloud_off"), false};
    if (syncing) return BannerData{QStringLiteral("Syncing your changes\u2026"), QColor(AppColors::Shade::blue700), QString(), true};
    if (pendingCount >= 1)
        return BannerData{QString::number(pendingCount) + QStringLiteral(" change") +
                              (pendingCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" waiting to sync"),
                          QColor(AppColors::Shade::violet600), QStringLiteral("schedule"), false};
    return std::nullopt;
}

ConnectivityBanner::ConnectivityBanner(QWidget* child, QWidget* parent) : QWidget(parent), _child(child) {
    setObjectName(QStringLiteral("connectivityBanner"));
    _strip = new Strip(this);
    _strip->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_strip);
    if (_child) column->addWidget(_child, 1);

    auto& connectivity = ConnectivityService::instance();
    auto& sync = SyncService::instance();
    _online = connectivity.online();
    _syncing = sync.isSyncing();
    _pendingCount = sync.pendingCount();
    // Values come with the signals, so the strip always shows what was last announced.
    connect(&connectivity, &ConnectivityService::onlineChanged, this, &ConnectivityBanner::onOnlineChanged);
    connect(&sync, &SyncService::isSyncingChanged, this, &ConnectivityBanner::onSyncingChanged);
    connect(&sync, &SyncService::pendingCountChanged, this, &ConnectivityBanner::onPendingCountChanged);
    rebuild();
}

ConnectivityBanner::~ConnectivityBanner() = default;

QColor ConnectivityBanner::stripColor() const { return _banner ? _strip->color() : QColor(); }

void ConnectivityBanner::onOnlineChanged(bool online) {
    _online = online;
    rebuild();
}

void ConnectivityBanner::onSyncingChanged(bool syncing) {
    _syncing = syncing;
    rebuild();
}

void ConnectivityBanner::onPendingCountChanged(int count) {
    _pendingCount = count;
    rebuild();
}

void ConnectivityBanner::rebuild() {
    const std::optional<BannerData> next = bannerFor(_online, _syncing, _pendingCount);
    if (next == _banner) return;
    const bool fromNothing = !_banner.has_value();
    _banner = next;
    if (!_banner) {
        _strip->hide();
        return;
    }
    _strip->present(*_banner, fromNothing);
    _strip->setVisible(true);
}
