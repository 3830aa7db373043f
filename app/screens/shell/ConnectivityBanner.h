#pragma once
// Wraps the root navigator with the strip that says the app is offline, that changes are being synchronised, or how
// many wait in the outbox. The strip sits above the child, so it stays above every page and in-window dialog;
// it has no controls and lets every click through.
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QVariantAnimation;

class ConnectivityBanner : public QWidget {
    Q_OBJECT
public:
    // What the strip shows for one state.
    struct BannerData {
        QString message;
        QColor color;
        QString icon; // a Material icon name; empty while busy
        bool busy = false;
        bool operator==(const BannerData&) const = default;
    };
    // First row that applies: offline, then syncing, then pending changes; nullopt: no strip.
    [[nodiscard]] static std::optional<BannerData> bannerFor(bool online, bool syncing, int pendingCount);

    explicit ConnectivityBanner(QWidget* child, QWidget* parent = nullptr);
    ~ConnectivityBanner() override;

    [[nodiscard]] QWidget* child() const { return _child; }
    // The data of the strip shown, or nullopt when the view is the child alone.
    [[nodiscard]] const std::optional<BannerData>& banner() const { return _banner; }
    // The strip's colour at this moment (between two colours while the 200 ms change runs).
    [[nodiscard]] QColor stripColor() const;

private:
    void onOnlineChanged(bool online);
    void onSyncingChanged(bool syncing);
    void onPendingCountChanged(int count);
    void rebuild();

    QWidget* _child;
    class Strip;
    Strip* _strip;
    bool _online = true;
    bool _syncing = false;
    int _pendingCount = 0;
    std::optional<BannerData> _banner;
};
