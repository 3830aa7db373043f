/*
 * Shows a card with a time editor as an overlay and suspends the caller until it closes. The
 * buttons close the overlay through its handle, and the value passed to close, or its absence,
 * becomes the result. A preset answer skips all of this, and with no navigator the result is none,
 * the same as a cancel.
 */
#include "widgets/common/TimePicker.h"

#include "widgets/common/PickerCard.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace TimePicker {

std::optional<std::optional<QTime>> nextTime;

QCoro::Task<std::optional<QTime>> pickTime(QTime initial, QString helpText) {
    // The outer optional says whether an answer is preset, the inner one whether it is a time or a
    // cancel. Swapping it out empties the seam, so one preset serves one call.
    if (nextTime) {
        std::optional<std::optional<QTime>> answer;
        answer.swap(nextTime);
        co_return *answer;
    }
    QPointer<Navigator> nav = NavigationService::instance().navigator();
    if (!nav) co_return std::nullopt;
    const QString title = helpText.isEmpty() ? QStringLiteral("Select time") : helpText;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("timePickerDialog"));
    card->setAccessibleName(title);
    auto* col = new QVBoxLayout(card);
    picker_card::addTitle(col, title, card);
    // Up and down change the section under the cursor; Tab and the arrows move between hour, minute and AM/PM.
    auto* edit = new QTimeEdit(initial.isValid() ? initial : QTime(9, 0), card);
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setAccessibleName(title);
    edit->setDisplayFormat(QStringLiteral("hh:mm AP"));
    edit->setWrapping(true);
    col->addWidget(edit);
    const auto [cancel, ok] = picker_card::addButtons(col, card);
    ok->setDefault(true);
    OverlayOptions options;
    options.closesWithFrame = true; // opened from a frame's dialog, it goes with the frame (a sign-out)
    auto shown = nav->showOverlay(card, options);
    // Read right after showing, while this card's overlay is still the top one; both buttons close
    // through it.
    OverlayHandle* handle = nav->topOverlay();
    QObject::connect(cancel, &QPushButton::clicked, handle, [handle] { handle->close(); });
    QObject::connect(ok, &QPushButton::clicked, handle, [handle, edit] { handle->close(edit->time()); });
    edit->setFocus();
    const QVariant result = co_await std::move(shown);
    // Cancel closes without a value, which arrives as an invalid QVariant.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toTime();
}

} // namespace TimePicker
