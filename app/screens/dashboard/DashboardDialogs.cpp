/*
 * Builds the dashboard's delete, custom priority and edit dialogs as coroutines that the caller
 * awaits for an answer. Each one first takes a preset answer if there is one, then looks for the
 * navigator, and without a navigator it answers as if cancelled. Otherwise it builds a card, shows
 * it as an overlay, wires the buttons to close the overlay's handle with a result, and suspends
 * until that result arrives. The result travels as a QVariant and is turned into a typed answer at
 * the end.
 */
#include "screens/dashboard/DashboardDialogs.h"

#include "widgets/navigation/NavigationService.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace DashboardDialogs {

std::optional<bool> nextConfirm;
// The outer optional says whether an answer is set; the inner one is the answer itself, and when
// empty it stands for a cancelled dialog.
std::optional<std::optional<QString>> nextCustomPriority;
std::optional<EditAnswer> nextEdit;

namespace {

template <typename T>
std::optional<T> take(std::optional<T>& seam) {
    // The swap leaves the seam empty, so a preset answer serves one call and does not leak into
    // the next.
    std::optional<T> out;
    out.swap(seam);
    return out;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("dialogTitle"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* dialogButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    return b;
}

// The dashboard's data: its dialogs go with the main frame, never staying over the sign-in screen.
OverlayOptions frameDialog() {
    OverlayOptions options;
    options.closesWithFrame = true;
    return options;
}

} // namespace

QCoro::Task<bool> confirmDeleteTask(QString title) {
    if (auto answer = take(nextConfirm)) co_return *answer;
    // QPointer turns null if the navigator is destroyed. With no navigator nothing can be shown,
    // so the deletion counts as not confirmed.
    QPointer<Navigator> nav = NavigationService::instance().navigator();
    if (!nav) co_return false;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("deleteTaskDialog"));
    card->setAccessibleName(QStringLiteral("Delete Task?"));
    auto* col = new QVBoxLayout(card);
    auto* icon = new QLabel(QStringLiteral("\U0001F5D1"), card);
    icon->setObjectName(QStringLiteral("deleteTaskIcon"));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* h = heading(QStringLiteral("Delete Task?"), card);
    h->setAlignment(Qt::AlignCenter);
    col->addWidget(h);
    auto* message = new QLabel(QStringLiteral("Are you sure you want to delete \"") + title +
                                   QStringLiteral("\"? This action cannot be undone."), card);
    // The title is inserted as it is, so plain format makes "<b>x</b>" show its brackets instead
    // of turning bold.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    col->addWidget(message);
    auto* row = new QHBoxLayout;
    auto* cancel = dialogButton(QStringLiteral("Cancel"), "cancelButton", card);
    auto* del = dialogButton(QStringLiteral("Delete"), "dangerButton", card);
    row->addWidget(cancel, 1);
    row->addWidget(del, 1);
    col->addLayout(row);
    OverlayOptions options = frameDialog();
    options.maxWidth = 380;
    auto shown = nav->showOverlay(card, options);
    // Read straight after showOverlay, while this card's overlay is the one on top; once another
    // overlay opened, this would return the wrong handle.
    OverlayHandle* handle = nav->topOverlay();
    // The handle is the context object, so these connections end when it is destroyed and a late
    // click cannot use it.
    QObject::connect(cancel, &QPushButton::clicked, handle, [handle] { handle->close(false); });
    QObject::connect(del, &QPushButton::clicked, handle, [handle] { handle->close(true); });
    const QVariant result = co_await std::move(shown);
    // An invalid result, from an overlay closed without a value, counts as no.
    co_return result.isValid() && result.toBool();
}

QCoro::Task<std::optional<QString>> askCustomPriority() {
    if (auto answer = take(nextCustomPriority)) co_return *answer;
    QPointer<Navigator> nav = NavigationService::instance().navigator();
    if (!nav) co_return std::nullopt;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("customPriorityDialog"));
    card->setAccessibleName(QStringLiteral("Add Custom Priority"));
    auto* col = new QVBoxLayout(card);
    col->addWidget(heading(QStringLiteral("Add Custom Priority"), card));
    auto* field = new QLineEdit(card);
    field->setObjectName(QStringLiteral("customPriorityField"));
    field->setPlaceholderText(QStringLiteral("e.g. Urgent, Revision, Math..."));
    field->setAccessibleName(QStringLiteral("Custom priority"));
    col->addWidget(field);
    auto* row = new QHBoxLayout;
    auto* cancel = dialogButton(QStringLiteral("Cancel"), "cancelButton", card);
    auto* add = dialogButton(QStringLiteral("Add Priority"), "primaryButton", card);
    row->addWidget(cancel);
    row->addWidget(add);
    col->addLayout(row);
    auto shown = nav->showOverlay(card, frameDialog());
    OverlayHandle* handle = nav->topOverlay();
    field->setFocus();
    // Shared by the button and the Return key. Blank input is ignored and the dialog stays open,
    // while "  Math " closes it with "Math".
    auto accept = [handle, field] {
        const QString text = field->text().trimmed();
        if (!text.isEmpty()) handle->close(text);
    };
    QObject::connect(cancel, &QPushButton::clicked, handle, [handle] { handle->close(); });
    QObject::connect(add, &QPushButton::clicked, handle, accept);
    QObject::connect(field, &QLineEdit::returnPressed, handle, accept);
    const QVariant result = co_await std::move(shown);
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

// Decodes what the edit dialog closes with: the string "delete", or a list of a tag, the title and
// the label. The tag at index 0 is not read, since the list type alone marks a save. Anything
// else, an invalid variant included, stays at the default Cancel.
static EditAnswer editAnswerFrom(const QVariant& result) {
    EditAnswer answer;
    if (result.typeId() == QMetaType::QString && result.toString() == u"delete") {
        answer.action = EditAnswer::Action::Delete;
    } else if (result.typeId() == QMetaType::QStringList) {
        const QStringList parts = result.toStringList();
        answer.action = EditAnswer::Action::Save;
        answer.title = parts.value(1);
        answer.label = parts.value(2);
    }
    return answer;
}

// The parameters are taken by value so that the coroutine's frame holds its own copies while it is
// suspended.
QCoro::Task<EditAnswer> editTask(QString title, QString label, EditKeeper keep) {
    if (auto answer = take(nextEdit)) {
        // A preset Save goes through keep as one from the dialog would. If keep refuses, the
        // answer is Cancel, as there is no open dialog to return to.
        if (answer->action == EditAnswer::Action::Save && keep && !co_await keep(*answer)) co_return EditAnswer{};
        co_return *answer;
    }
    QPointer<Navigator> nav = NavigationService::instance().navigator();
    if (!nav) co_return EditAnswer{};
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("editTaskDialog"));
    card->setAccessibleName(QStringLiteral("Edit Task"));
    auto* col = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("\U0001F4DD Edit Task"), card), 1);
    auto* bin = dialogButton(QStringLiteral("\U0001F5D1"), "dangerIconButton", card);
    bin->setAccessibleName(QStringLiteral("Delete task"));
    top->addWidget(bin);
    col->addLayout(top);
    auto* field = new QLineEdit(title, card);
    field->setObjectName(QStringLiteral("editTaskTitle"));
    field->setPlaceholderText(QStringLiteral("Task Title"));
    field->setAccessibleName(QStringLiteral("Task Title"));
    col->addWidget(field);
    col->addWidget(new QLabel(QStringLiteral("Priority"), card));
    auto* chips = new QHBoxLayout;
    // Held on the heap because the chip and save handlers share it and run later. It starts as the
    // given label, so a custom one such as "Math" checks no chip and is returned unchanged unless
    // a chip is clicked.
    auto* working = new QString(label);
    QList<QPushButton*> chipButtons;
    for (const char* name : {"High", "Medium", "Low"}) {
        auto* chip = dialogButton(QString::fromLatin1(name), "priorityChip", card);
        chip->setCheckable(true);
        chip->setChecked(*working == QString::fromLatin1(name));
        chip->setProperty("tone", QString::fromLatin1(name).toLower());
        chips->addWidget(chip);
        chipButtons << chip;
    }
    // A click has already toggled the chip when the handler runs. Setting the state of every chip
    // again keeps the chosen one checked even when it is clicked twice.
    for (auto* chip : chipButtons)
        QObject::connect(chip, &QPushButton::clicked, card, [chip, chipButtons, working] {
            *working = chip->text();
            for (auto* other : chipButtons) other->setChecked(other == chip);
        });
    col->addLayout(chips);
    auto* row = new QHBoxLayout;
    auto* cancel = dialogButton(QStringLiteral("Cancel"), "cancelButton", card);
    auto* save = dialogButton(QStringLiteral("Save Changes"), "primaryButton", card);
    row->addWidget(cancel, 1);
    row->addWidget(save, 2);
    col->addLayout(row);
    // The shared label has no owner of its own, so its deletion is tied to the card that holds the
    // buttons using it.
    QObject::connect(card, &QObject::destroyed, [working] { delete working; });
    auto shown = nav->showOverlay(card, frameDialog());
    OverlayHandle* handle = nav->topOverlay();
    QObject::connect(cancel, &QPushButton::clicked, handle, [handle] { handle->close(); });
    QObject::connect(bin, &QPushButton::clicked, handle, [handle] { handle->close(QStringLiteral("delete")); });
    QObject::connect(save, &QPushButton::clicked, handle, [handle, field, working] {
        if (field->text().trimmed().isEmpty()) return; // an empty title keeps the dialog open
        // The order must match the indexes in editAnswerFrom: the tag, the title at 1, the label
        // at 2.
        handle->close(QStringList{QStringLiteral("save"), field->text().trimmed(), *working});
    });
    // keep is asked about a Save; any other answer gets a task that yields true at once, so
    // cancelling and deleting are not held back.
    if (keep)
        handle->setKeeper([keep](const QVariant& result) {
            const EditAnswer answer = editAnswerFrom(result);
            return answer.action == EditAnswer::Action::Save ? keep(answer) : []() -> QCoro::Task<bool> { co_return true; }();
        });
    co_return editAnswerFrom(co_await std::move(shown));
}

} // namespace DashboardDialogs
