#pragma once
// The root navigator: a stack of pages plus in-window overlays (dialogs, bottom sheets) and floating snack bars.
// Everything it shows lives inside its own widget, so whatever wraps it (the offline strip) stays above every
// page and dialog.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

enum class SnackKind { Success, Error, Offline, Neutral };

struct OverlayOptions {
    bool dismissible = true;      // a tap on the scrim (or Escape) closes it with dismissResult
    bool bottomSheet = false;     // anchored to the bottom edge, full width up to maxWidth
    int maxWidth = 440;           // the card's maximum width in logical pixels
    double scrimOpacity = 0.55;
    QVariant dismissResult;       // what a tap outside and Escape close it with (invalid: no result)
    QPointer<QWidget> initialFocus; // the control that takes the focus on open; null: the first control
    bool closesWithFrame = false; // it belongs to the signed-in main frame: it closes when the frame goes
};

class Navigator;

// The open overlay's handle: the content calls close(result) to end it.
class OverlayHandle : public QObject {
    Q_OBJECT
public:
    // What a result goes through before the overlay closes with it, for a dialog whose result is a change saved
    // on this device: true once the change is kept. false means the device could not keep it and the user was
    // told; the overlay then comes back, still holding what was typed, so that it can be tried again.
    using Keeper = std::function<QCoro::Task<bool>(QVariant result)>;

    explicit OverlayHandle(QObject* parent = nullptr) : QObject(parent) {}
    // With a keeper, a result steps the overlay aside at once (out of sight, no longer the top overlay, the focus
    // given back) while the keeper runs: the page is usable again and nothing waits on the network for the user.
    // Once kept, it closes with the result; not kept, it comes back as it was, but only where it was opened: the
    // same page, not left since it stepped aside, the same screen of the main frame still shown, and the same
    // account signed in. Anywhere else it ends with no result (the keeper told the user that the change could not
    // be saved), so that it never shows over another page or the sign-in screen. A second result while one is being
    // kept is ignored (a double click saves once). A close without a result (Cancel, a tap outside, the frame
    // going) is not held, except while a result is being kept: it then waits for the outcome, so that a change
    // that is kept still reaches the screen that asked for it, and one that is not kept does not come back.
    void close(const QVariant& result = QVariant());
    void setKeeper(Keeper keeper) { _keeper = std::move(keeper); }
    [[nodiscard]] bool isKeeping() const { return _keeping; }
    [[nodiscard]] bool isClosed() const { return _closed; }
    [[nodiscard]] QWidget* content() const { return _content; }
Q_SIGNALS:
    void closed(const QVariant& result);
    // The overlay steps aside while a result is kept, and comes back when it was not.
    void keepingStarted();
    void notKept();

private:
    friend class Navigator;
    QCoro::Task<> _keep(QVariant result);
    void _endKeeping(bool kept, const QVariant& result);
    void _finish(const QVariant& result);
    bool _closed = false;
    bool _keeping = false;
    bool _closeAfterKeeping = false;
    Keeper _keeper;
    QPointer<QWidget> _content;
};

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Pages. The navigator takes ownership; popping deletes the page.
    void setRoot(QWidget* page); // replaces every page
    void push(QWidget* page);
    bool pop();                  // false when only the first page is left
    void popToFirst();           // closes every page and overlay above the first page
    [[nodiscard]] int depth() const;
    [[nodiscard]] QWidget* currentPage() const;

    // Shows content in a scrimmed card above every page; completes with the result given to close(), or an
    // invalid QVariant when dismissed (scrim tap, Escape, popToFirst, or the navigator going away).
    QCoro::Task<QVariant> showOverlay(QWidget* content, OverlayOptions options = {});
    // The same without waiting: the handle closes it.
    OverlayHandle* openOverlay(QWidget* content, OverlayOptions options = {});
    [[nodiscard]] int overlayCount() const;
    [[nodiscard]] OverlayHandle* topOverlay() const;
    // The contents of the open overlays, bottom to top.
    [[nodiscard]] QList<QWidget*> overlayContents() const;
    // The contents of those stepped aside while their result is being kept (not counted above).
    [[nodiscard]] QList<QWidget*> keepingContents() const;
    // Closes every overlay; one whose result is being kept ends once the keeper is done.
    void closeAllOverlays();
    // The same for those opened with closesWithFrame, when the main frame goes (the session ended).
    void closeFrameOverlays();
    // What a tap outside the top overlay does (also Escape): closes it with its dismissResult when it is
    // dismissible; false when nothing closed.
    bool dismissTopOverlay();

    // The controls of an overlay's content that take a Tab stop, in focus order.
    [[nodiscard]] static QList<QWidget*> tabStopsOf(const QWidget* content);

    // A floating snack bar (green success, red error, amber saved-offline, accent neutral), 4 s by default.
    // One shows at a time: a snack bar asked for while another is on screen waits its turn, then shows for its
    // own duration.
    void showSnackBar(const QString& message, SnackKind kind = SnackKind::Neutral, int durationMs = 4000);
    // The snack bar on screen (empty when none).
    [[nodiscard]] QString currentSnackBarText() const;
    // The one asked for last, shown or still waiting (empty when none is on screen or waiting).
    [[nodiscard]] QString lastSnackBarText() const;
    // Its look ("success", "error", "offline", "neutral"), as the style sheet names it.
    [[nodiscard]] QString lastSnackBarKind() const;
    // Those waiting their turn, first to show first.
    [[nodiscard]] QStringList waitingSnackBarTexts() const;

Q_SIGNALS:
    void pagesChanged();
    void overlaysChanged();
    // A message was given to showSnackBar: shown now, or waiting for the one on screen to go.
    void snackBarRequested(const QString& message, const QString& kind);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutOverlays();
    void onFocusChanged(QWidget* old, QWidget* now);
    void focusInto(QWidget* content, QWidget* preferred);
    struct Overlay;
    void stepAside(OverlayHandle* handle);
    void bringBack(OverlayHandle* handle);
    void giveFocusBack(QWidget* previous, QWidget* leavingContent);
    // Where an overlay opens, as far as its coming back is concerned.
    struct Place {
        QPointer<QWidget> page;   // the top page
        QPointer<QWidget> screen; // the main frame's screen on view in that page
        bool onPage = false;      // whether there was a page (a pointer alone would not tell one that went)
        bool onScreen = false;
        QString account;          // the signed-in user's id (empty: nobody)
    };
    [[nodiscard]] Place currentPlace() const;
    [[nodiscard]] bool isStillAt(const Overlay& overlay) const;
    friend class OverlayScrim;
    QStackedLayout* _stack = nullptr;
    std::vector<QPointer<QWidget>> _pages;
    quint64 _pageChanges = 0; // every push, pop and new root
    std::vector<std::unique_ptr<Overlay>> _overlays;        // shown, bottom to top
    std::vector<std::unique_ptr<Overlay>> _keepingOverlays; // stepped aside while their result is kept
    struct WaitingSnack {
        QString message;
        SnackKind kind;
        int durationMs;
    };
    void presentSnackBar(const WaitingSnack& snack);
    QPointer<QWidget> _snack;
    std::deque<WaitingSnack> _waitingSnacks;
    QPointer<OverlayHandle> _retiredHandle;
    bool _goingAway = false;
};
