#pragma once
// The piece every in-window dialog and sheet is built on: a card (or a bottom sheet with rounded top corners)
// on a scrim, inside the root navigator, holding one column that scrolls when the window is too short.
// While it is open the keyboard stays inside it: the focus moves in when it opens (the first control, or the
// one given to setInitialFocus), Tab and Shift+Tab wrap among its controls, Escape does what a tap outside
// does, and the focus returns to where it was when it closes.
//
//   auto* card = new MyDialog(...);                 // an OverlayCard subclass filling body()
//   const QVariant result = co_await card->showOn(*navigator);   // or openOn() without waiting
//   ... inside the card: close(QStringLiteral("saved"));
#include "theme/CardDecoration.h"
#include "widgets/navigation/Navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;
class ScrollPage;

class OverlayCard : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Card, BottomSheet };

    explicit OverlayCard(Shape shape = Shape::Card, QWidget* parent = nullptr);
    ~OverlayCard() override;

    // How it opens (set before opening).
    void setDismissible(bool dismissible) { _options.dismissible = dismissible; }
    [[nodiscard]] bool isDismissible() const { return _options.dismissible; }
    // The result of a tap outside and of Escape (invalid, the default: no result).
    void setDismissResult(const QVariant& result) { _options.dismissResult = result; }
    void setScrimOpacity(double opacity) { _options.scrimOpacity = opacity; }
    // The card's width limit, not counting shadowMargin on each side.
    void setCardWidthLimit(int width);
    [[nodiscard]] int cardWidthLimit() const { return _maxCardWidth; }
    // Room around the card for its shadow (0 for a sheet).
    void setShadowMargin(int margin);
    [[nodiscard]] int shadowMargin() const { return _cardMargin; }
    void setInitialFocus(QWidget* control) { _options.initialFocus = control; }
    // For a dialog whose result is a change saved on this device: a result steps it aside at once, it closes with
    // the result once keeper has kept it, and otherwise comes back with what was typed, if the user is still where
    // it was opened (see OverlayHandle::close).
    void setKeeper(OverlayHandle::Keeper keeper);
    // For a keeper whose change the server refused, called before it answers false: the card comes back with what
    // was typed and `message` in it (showRefusal); where it cannot come back (its page left, another account, the
    // overlays closed meanwhile), the red snack bar `elsewhere` tells the user instead.
    void refuse(const QString& message, const QString& elsewhere);
    // It belongs to the signed-in main frame (its data, its actions): it closes when the frame goes, as when the
    // session ends and the sign-in screen takes the frame's place (set before opening).
    void setClosesWithFrame(bool closes) { _closesWithFrame = closes; }
    [[nodiscard]] bool closesWithFrame() const { return _closesWithFrame; }
    [[nodiscard]] OverlayOptions overlayOptions() const;

    // Opens on navigator and completes when it has closed: with the result given to close(), the dismiss
    // result after a tap outside or Escape, or an invalid value when something outside removed it.
    QCoro::Task<QVariant> showOn(Navigator& navigator);
    // The same without waiting.
    OverlayHandle* openOn(Navigator& navigator);
    // Closes it (nothing when it is not open).
    void close(const QVariant& result = QVariant());
    [[nodiscard]] OverlayHandle* handle() const { return _handle.data(); }
    // True once its overlay has ended (also when it never opened through a navigator).
    [[nodiscard]] bool isClosed() const { return !_handle || _handle->isClosed(); }
    // Adopts a handle from a caller that opened it through Navigator::openOverlay itself.
    void setOverlayHandle(OverlayHandle* handle);

    // The navigator that holds widget, else the root navigator (null when there is none).
    [[nodiscard]] static Navigator* navigatorFor(const QWidget* widget);

    // The column's layout: the card's content goes here.
    [[nodiscard]] QVBoxLayout* body() const;
    [[nodiscard]] ScrollPage* scrollPage() const { return _scroll; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
    void closed(const QVariant& result);

protected:
    // The card's box; the default is the theme's card. A sheet fills only (see paintEvent).
    [[nodiscard]] virtual CardDecoration decoration() const;
    // After the content changed height: the navigator places the card again.
    void relayout();
    // Shows a refusal's message in the card that came back; the default is a line in the danger colour just
    // above the card's last row (its buttons), named "overlayRefusal".
    virtual void showRefusal(const QString& message);
    void paintEvent(QPaintEvent* event) override;

private:
    Shape _shape;
    OverlayOptions _options;
    int _maxCardWidth = 440;
    int _cardMargin = 0;
    ScrollPage* _scroll = nullptr;
    QPointer<OverlayHandle> _handle;
    bool _closesWithFrame = false;
    OverlayHandle::Keeper _keeper;
    struct PendingRefusal {
        QString message;
        QString elsewhere;
    };
    std::optional<PendingRefusal> _refusal;
    QLabel* _refusalLabel = nullptr;
};
