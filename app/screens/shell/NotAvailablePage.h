#pragma once
// The page of a screen that this build does not have yet: its title and "Not available yet". With a back
// action it carries a back arrow (a page pushed over the frame, such as a report form).
#include <QWidget>
#include <functional>

class NotAvailablePage : public QWidget {
    Q_OBJECT
public:
    explicit NotAvailablePage(const QString& title, std::function<void()> onBack = {}, QWidget* parent = nullptr);
    [[nodiscard]] QString title() const { return _title; }

private:
    QString _title;
};
