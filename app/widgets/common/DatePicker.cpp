/*
 * Shows a calendar card on the root navigator and suspends the calling coroutine until that
 * overlay closes. OK and an activated day close it with a date, while Cancel closes it without
 * one, and the QVariant that comes back is turned into the optional result. A preset answer in
 * nextDate bypasses all of it, navigator included.
 */
#include "widgets/common/DatePicker.h"

#include "widgets/common/PickerCard.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace DatePicker {

// The outer optional tells whether an answer is set, the inner one is that answer, so an inner
// nullopt plays a cancelled pick.
std::optional<std::optional<QDate>> nextDate;

QCoro::Task<std::optional<QDate>> pickDate(QDate selected, QDate first, QDate last, QString helpText) {
    if (nextDate) {
        std::optional<std::optional<QDate>> answer;
        // Swapping empties the seam, so one preset answer serves one call.
        answer.swap(nextDate);
        co_return *answer;
    }
    QPointer<Navigator> nav = NavigationService::instance().navigator();
    if (!nav) co_return std::nullopt;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("datePickerDialog"));
    card->setAccessibleName(helpText.isEmpty() ? QStringLiteral("Select date") : helpText);
    auto* col = new QVBoxLayout(card);
    if (!helpText.isEmpty()) picker_card::addTitle(col, helpText, card);
    auto* calendar = new QCalendarWidget(card);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    // first must not be after last, as std::clamp below needs ordered bounds.
    calendar->setDateRange(first, last);
    // A shown day outside the offered range opens the picker at the nearest day it offers.
    calendar->setSelectedDate(std::clamp(selected, first, last));
    col->addWidget(calendar);
    const auto [cancel, ok] = picker_card::addButtons(col, card);
    OverlayOptions options;
    options.closesWithFrame = true; // opened from a frame's dialog, it goes with the frame (a sign-out)
    auto shown = nav->showOverlay(card, options);
    // Fetched straight after showOverlay, while this card is still the topmost overlay.
    OverlayHandle* handle = nav->topOverlay();
    QObject::connect(cancel, &QPushButton::clicked, handle, [handle] { handle->close(); });
    QObject::connect(ok, &QPushButton::clicked, handle, [handle, calendar] { handle->close(calendar->selectedDate()); });
    // Enter in the calendar chooses, as OK does.
    QObject::connect(calendar, &QCalendarWidget::activated, handle, [handle](QDate date) { handle->close(date); });
    const QVariant result = co_await std::move(shown);
    // Closing without a date leaves the QVariant invalid.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toDate();
}

} // namespace DatePicker
