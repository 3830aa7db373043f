#pragma once
// The card in which an announcement is shown: picture, kind chip, title, text, an optional single-choice poll
// with its results, an optional call to action, and the three ways to close it (plain close, "Remind me later",
// the call to action). It reaches the server only through the two callbacks it is given.
#include "models/prompts/AnnouncementPopup.h"
#include "models/prompts/PollStats.h"

#include "widgets/navigation/OverlayCard.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class QLabel;
class NetworkImage;

class AnnouncementPopupDialog : public OverlayCard {
    Q_OBJECT
public:
    using DismissCallback = std::function<void(std::optional<int> snoozeDays)>;
    using VoteCallback = std::function<QCoro::Task<std::optional<PollStats>>(int optionIndex)>;

    struct KindMeta {
        QColor tint;
        QColor accent;
        std::optional<std::pair<QColor, QColor>> gradient; // left to right
        QString icon;                                      // Material icon name
        QString label;
        QString styleName; // the style sheet's kind
    };

    static constexpr int maxCardWidth = 440;
    static constexpr int cardMargin = 14; // room around the card for its glow
    static constexpr double barrierOpacity = 0.72;

    AnnouncementPopupDialog(AnnouncementPopup popup, DismissCallback onDismiss, VoteCallback onVote,
                            QWidget* parent = nullptr);
    ~AnnouncementPopupDialog() override;

    [[nodiscard]] const AnnouncementPopup& popup() const { return _popup; }
    [[nodiscard]] bool isVoting() const { return _isVoting; }
    [[nodiscard]] std::optional<int> votedIndex() const { return _votedIndex; }
    [[nodiscard]] const std::optional<PollStats>& pollStats() const { return _pollStats; }

    [[nodiscard]] static KindMeta _getKindMeta(const QString& kind);
    // The main frame's screen for a link that is not a web link (first keyword wins; 0 without one).
    [[nodiscard]] static int _mapUrlToTabIndex(const QString& url);
    // Server paths ("/uploads/file?key=...") are loaded from the API's host.
    [[nodiscard]] static QString _resolveImageUrl(const QString& url);

    QCoro::Task<> _handleVote(int index);
    void _handleDismiss(std::optional<int> snoozeDays = std::nullopt);
    void _handleCta(const QString& url);

Q_SIGNALS:
    // Emitted when the dialog closes itself (also without an overlay handle).
    void closeRequested();

protected:
    [[nodiscard]] CardDecoration decoration() const override;

private:
    void build();
    QWidget* buildPicture();
    QWidget* buildHeader(bool withClose);
    QWidget* _buildPollSection();
    void rebuildPollRows();
    QWidget* _buildPollResultRow(int index, bool voted, const QString& optionText);
    void closeDialog();

    AnnouncementPopup _popup;
    DismissCallback _onDismiss;
    VoteCallback _onVote;
    KindMeta _meta;

    bool _isVoting = false;
    std::optional<int> _votedIndex;
    std::optional<PollStats> _pollStats;

    QVBoxLayout* _pollRows = nullptr;
};
