#pragma once
// A form's error: a red-tinted rounded box with an error icon and the message, hidden while there is none.
// The message is shown as plain text (it may come from the server).
#include <QFrame>
#include <optional>

class IconLabel;
class QLabel;

class ErrorBanner : public QFrame {
    Q_OBJECT
public:
    // The banner is "errorBanner" and its text "errorBannerText" unless renamed.
    explicit ErrorBanner(QWidget* parent = nullptr);

    // An empty or absent message hides the banner.
    void setMessage(const std::optional<QString>& message);
    [[nodiscard]] std::optional<QString> message() const { return _message; }
    [[nodiscard]] QLabel* textLabel() const { return _text; }

private:
    IconLabel* _icon = nullptr;
    QLabel* _text = nullptr;
    std::optional<QString> _message;
};
