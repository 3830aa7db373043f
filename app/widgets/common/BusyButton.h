#pragma once
// A full-width action button that, while a request runs, is disabled and shows a small spinner in place of
// its label (the sign-in card's primary button, the reset sheet's step button).
#include "widgets/common/GradientButton.h"

#include <QPointer>

class QTimer;

class BusyButton : public GradientButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& label = {}, QWidget* parent = nullptr);

    // Busy also disables the button; idle enables it again, and gives it back the focus it held when it turned
    // busy, unless the focus has moved on from where the toolkit put it meanwhile.
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _busy = false;
    int _angle = 0;
    QTimer* _spin = nullptr;
    bool _hadFocus = false;
    QPointer<QWidget> _focusHandedTo;
};
