/*
 * Builds four profile cards that look after themselves. The sync and theme cards follow the
 * signals of their services: a click asks the service, and the change comes back through refresh,
 * which redraws the card. The password and beta cards hold a busy flag instead, set before the
 * request starts and cleared when it ends. Requests run as detached coroutines that can outlive
 * the card, so those that report back hold it through a QPointer and test it after the wait.
 */
#include "screens/profile/ProfileAccountCards.h"

#include "core/Async.h"
#include "core/Formatting.h"
#include "models/profile/PasswordChangeRules.h"
#include "screens/profile/ProfileWidgets.h"
#include "services/profile/ProfileService.h"
#include "services/sync/SyncService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/StyleProperty.h"
#include "theme/ThemeController.h"
#include "widgets/common/IconLabel.h"
#include "widgets/form/IconInputBox.h"
#include "widgets/form/PasswordVisibilityToggle.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/OverlayCard.h"
#include "theme/ShadeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using profile_ui::snack;
using Snack = profile_ui::Snack;

// Installs the QVBoxLayout that cardColumn and titleRow rely on, so a card's constructor calls it
// before adding content.
void initCard(QFrame* card, const QString& objectName) {
    card->setObjectName(objectName);
    card->setProperty("card", QStringLiteral("surface"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(12);
}

// The cast is unchecked: it holds because initCard gave the card a QVBoxLayout. A card with no
// layout would yield null, and the callers use the result straight away.
QVBoxLayout* cardColumn(QFrame* card) {
    return static_cast<QVBoxLayout*>(card->layout());
}

// An icon and a bold title in a row; the row's layout for anything at its right.
QHBoxLayout* titleRow(QFrame* card, const QString& icon, const QColor& iconColor, const QString& title,
                      const QString& objectName) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* glyph = new IconLabel(icon, 22, card);
    glyph->setColor(iconColor);
    row->addWidget(glyph);
    row->addWidget(profile_ui::label(objectName, title, 16, 800, QStringLiteral("primary"), card));
    // The stretch comes before whatever the caller adds to the returned row, which pushes those
    // widgets to the right edge, as with the beta card's Active pill.
    row->addStretch(1);
    cardColumn(card)->addLayout(row);
    return row;
}

// The text doubles as the accessible name, and the label inside is named after the frame with Text
// appended, so betaActive holds betaActiveText. An empty icon name leaves the glyph out.
QFrame* pill(const QString& objectName, const QString& kind, const QString& icon, const QString& text,
             QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("pill", kind);
    frame->setAccessibleName(text);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(4);
    if (!icon.isEmpty()) {
        auto* glyph = new IconLabel(icon, 14, frame);
        glyph->setColor(kind == QLatin1String("success") ? kGreen : kSky);
        row->addWidget(glyph);
    }
    row->addWidget(profile_ui::label(objectName + QStringLiteral("Text"), text, 11, 800,
                                     QStringLiteral("success"), frame));
    return frame;
}

} // namespace

// ---- Cloud Sync & Storage ----

CloudSyncCard::State CloudSyncCard::stateFor(bool syncing, int pendingCount) {
    // A running sync wins over waiting changes: stateFor(true, 3) is Syncing, stateFor(false, 3)
    // is Pending and stateFor(false, 0) is Synced.
    if (syncing) return State::Syncing;
    if (pendingCount > 0) return State::Pending;
    return State::Synced;
}

QString CloudSyncCard::statusText(State state, int pendingCount) {
    switch (state) {
    case State::Syncing:
        return QStringLiteral("Syncing changes with cloud...");
    case State::Pending:
        // The plural starts at two: a count of 1 reads "1 change saved offline (ready to sync)"
        // and 2 reads "2 changes saved offline (ready to sync)".
        return QString::number(pendingCount) + QStringLiteral(" change") +
               (pendingCount >= 2 ? QStringLiteral("s") : QString()) +
               QStringLiteral(" saved offline (ready to sync)");
    case State::Synced:
        // Leaves the switch for the return after it, which also gives the function a result should
        // no case match.
        break;
    }
    return QStringLiteral("All data synchronized");
}

QString CloudSyncCard::subtitle(const QDateTime& lastSync) {
    // An invalid QDateTime stands for no sync so far; testing it first keeps it away from the
    // formatter.
    if (!lastSync.isValid()) return QStringLiteral("Never synced");
    return QStringLiteral("Last synced: ") +
           formatting::formatDate(lastSync, QStringLiteral("hh:mm a, MMM d"));
}

CloudSyncCard::CloudSyncCard(QWidget* parent) : QFrame(parent) {
    initCard(this, QStringLiteral("cloudSyncCard"));
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* disc = new TintedDisc(40, 20, this);
    // The header declares this field as a plain QWidget pointer, and refresh casts it back without
    // a check, so _badge has to go on holding a TintedDisc.
    _badge = disc;
    _badgeIcon = disc->icon();
    header->addWidget(disc);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(profile_ui::label(QStringLiteral("cloudSyncTitle"),
                                        QStringLiteral("Cloud Sync & Storage"), 16, 800,
                                        QStringLiteral("primary"), this));
    _subtitle = profile_ui::label(QStringLiteral("cloudSyncSubtitle"), QString(), 12, 500,
                                  QStringLiteral("secondary"), this);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    header->addWidget(pill(QStringLiteral("cloudSyncOfflineReady"), QStringLiteral("success"),
                           QStringLiteral("circle"), QStringLiteral("OFFLINE READY"), this),
                      0, Qt::AlignVCenter);
    cardColumn(this)->addLayout(header);

    _statusBox = new QFrame(this);
    _statusBox->setObjectName(QStringLiteral("cloudSyncStatus"));
    auto* statusRow = new QHBoxLayout(_statusBox);
    statusRow->setContentsMargins(12, 10, 12, 10);
    statusRow->setSpacing(10);
    _statusIcon = new IconLabel(QString(), 18, _statusBox);
    statusRow->addWidget(_statusIcon);
    _statusText =
        profile_ui::label(QStringLiteral("cloudSyncStatusText"), QString(), 13, 700, QString(), _statusBox);
    _statusText->setWordWrap(true);
    statusRow->addWidget(_statusText, 1);
    cardColumn(this)->addWidget(_statusBox);

    _button = new ProgressButton(QStringLiteral("Sync Data Now"), QStringLiteral("sync"), kSky, this);
    _button->setObjectName(QStringLiteral("cloudSyncNow"));
    connect(_button, &QAbstractButton::clicked, this, &CloudSyncCard::syncNow);
    cardColumn(this)->addWidget(_button);

    SyncService& sync = SyncService::instance();
    // Three signals lead to one refresh that reads the service anew, so the order in which they
    // arrive does not matter. With the card as the receiver, Qt drops the connections when it is
    // destroyed.
    connect(&sync, &SyncService::isSyncingChanged, this, &CloudSyncCard::refresh);
    connect(&sync, &SyncService::pendingCountChanged, this, &CloudSyncCard::refresh);
    connect(&sync, &SyncService::lastSyncTimeChanged, this, &CloudSyncCard::refresh);
    // The signals report later changes, so the first look has to be drawn by hand, once the
    // widgets that refresh touches exist.
    refresh();
}

void CloudSyncCard::refresh() {
    const SyncService& sync = SyncService::instance();
    // Read once and used for both the state and the text, so the count shown is the one the state
    // was chosen from.
    const int pending = sync.pendingCount();
    _state = stateFor(sync.isSyncing(), pending);
    struct Look {
        QColor color;
        const char* badge;
        const char* icon;
        const char* name;
    };
    // One entry per state carries the colour, the disc's icon, the status icon and the name used
    // for styling, so the disc and the status box cannot show different states.
    const Look look = _state == State::Syncing   ? Look{kSky, "sync", "sync", "syncing"}
                      : _state == State::Pending ? Look{kOrange, "cloud_upload", "info", "pending"}
                                                 : Look{kGreen, "cloud_done", "check_circle", "synced"};
    static_cast<TintedDisc*>(_badge)->setColor(look.color);
    _badgeIcon->setIconName(QString::fromLatin1(look.badge));
    _subtitle->setText(subtitle(sync.lastSyncTime()));
    StyleProperty::set(_statusBox, "syncState", QString::fromLatin1(look.name));
    _statusIcon->setIconName(QString::fromLatin1(look.icon));
    _statusIcon->setColor(look.color);
    // Comparing with a QLatin1String compares characters, where two bare char pointers would
    // compare addresses. The name syncing gives accent, pending gives orange, and synced falls
    // through to success.
    StyleProperty::set(_statusText, "tone",
                       QString::fromLatin1(look.name == QLatin1String("syncing")   ? "accent"
                                           : look.name == QLatin1String("pending") ? "orange"
                                                                                   : "success"));
    _statusText->setText(statusText(_state, pending));
    // Busy follows the service's state rather than the click, so a sync started elsewhere shows on
    // this button too.
    _button->setBusy(_state == State::Syncing, QStringLiteral("Syncing..."));
}

void CloudSyncCard::syncNow() {
    QPointer<CloudSyncCard> self(this);
    // The lambda captures nothing and takes the card as a parameter. Parameters are copied into
    // the coroutine's frame, while captures would stay in the temporary lambda object, which is
    // gone after this statement even though the coroutine may still be waiting.
    async::startDetached(
        [](QPointer<CloudSyncCard> card) -> QCoro::Task<> {
            const SyncResult result = co_await SyncService::instance().syncNow();
            // The card may have been destroyed during the wait; the QPointer then reads null and
            // the result is dropped without a message.
            if (!card) co_return;
            snack(card, result.message, result.success ? Snack::Success : Snack::Amber, 3000);
        }(self),
        QStringLiteral("sync now"));
}

// ---- Theme & Appearance ----

ThemeSelectorCard::ThemeSelectorCard(QWidget* parent) : QFrame(parent) {
    initCard(this, QStringLiteral("themeCard"));
    titleRow(this, QStringLiteral("palette"), kSky, QStringLiteral("Theme & Appearance"),
             QStringLiteral("themeCardTitle"));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    const std::pair<const char*, ThemeMode> modes[] = {
        {"SYSTEM", ThemeMode::System}, {"DARK", ThemeMode::Dark}, {"LIGHT", ThemeMode::Light}};
    for (const auto& [text, mode] : modes) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QStringLiteral("themePill") + QString::fromLatin1(text));
        // The mode is stored on the button as an int, which lets refresh find the selected pill
        // without a second table beside _pills.
        button->setProperty("mode", int(mode));
        button->setFont(AppTheme::font(12, 800));
        button->setMinimumHeight(38);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(QString::fromLatin1(text));
        frame::setAccessibleRole(button, QAccessible::RadioButton);
        // A click does not restyle the pills itself. It asks the controller for the mode, and the
        // selection moves when themeModeChanged calls refresh.
        connect(button, &QPushButton::clicked, this, [mode] {
            async::startDetached(ThemeController::instance().setThemeMode(mode),
                                 QStringLiteral("theme mode"));
        });
        row->addWidget(button, 1);
        _pills << button;
    }
    cardColumn(this)->addLayout(row);
    connect(&ThemeController::instance(), &ThemeController::themeModeChanged, this,
            &ThemeSelectorCard::refresh);
    refresh();
}

void ThemeSelectorCard::refresh() {
    const ThemeMode current = ThemeController::instance().themeMode();
    for (QPushButton* pill : _pills) {
        // Compares with the int stored in the constructor. The pass also resets the pills that do
        // not match, which clears the previous selection.
        const bool selected = pill->property("mode").toInt() == int(current);
        StyleProperty::set(pill, "themePill", selected ? QStringLiteral("current") : QStringLiteral("other"));
        frame::setAccessibleSelected(pill, selected);
    }
}

// ---- Security ----

SecurityCard::SecurityCard(QWidget* parent) : QFrame(parent) {
    initCard(this, QStringLiteral("securityCard"));
    titleRow(this, QStringLiteral("lock"), kBlue, QStringLiteral("Security"),
             QStringLiteral("securityTitle"));
    auto* intro = profile_ui::label(QStringLiteral("securityIntro"),
                                    QStringLiteral("Update the password you use to sign in with your email."),
                                    13, 500, QStringLiteral("secondary"), this);
    intro->setWordWrap(true);
    cardColumn(this)->addWidget(intro);
    // The last argument is a reference to the member pointer: the call creates the line edit and
    // stores it there for _changePassword to read.
    cardColumn(this)->addWidget(
        _buildPasswordField(QStringLiteral("currentPassword"), QStringLiteral("Current password"),
                            QStringLiteral("Enter current password"), _currentPasswordController));
    cardColumn(this)->addWidget(_buildPasswordField(QStringLiteral("newPassword"), QStringLiteral("New password"),
                                                QStringLiteral("At least 8 characters"),
                                                _newPasswordController));
    cardColumn(this)->addWidget(
        _buildPasswordField(QStringLiteral("confirmPassword"), QStringLiteral("Confirm password"),
                            QStringLiteral("Re-enter password"), _confirmPasswordController));
    auto* note = profile_ui::label(
        QStringLiteral("securityNote"),
        QStringLiteral("Must be 8+ characters with uppercase, lowercase, and a special character."), 12, 500,
        QStringLiteral("muted"), this);
    note->setWordWrap(true);
    cardColumn(this)->addWidget(note);
    _button = new ProgressButton(QStringLiteral("Change password"), QStringLiteral("lock"), kBlue, this);
    _button->setObjectName(QStringLiteral("changePasswordButton"));
    connect(_button, &QAbstractButton::clicked, this, &SecurityCard::_changePassword);
    cardColumn(this)->addWidget(_button);
}

// Writes the new line edit to field and returns the box around it, so the caller adds the box to
// the column while the member keeps the edit. Object names derive from key: currentPassword gives
// currentPasswordBox and currentPasswordVisibility.
QWidget* SecurityCard::_buildPasswordField(const QString& key, const QString& label, const QString& hint,
                                           QLineEdit*& field) {
    field = new QLineEdit();
    field->setObjectName(key);
    field->setProperty("bare", true);
    field->setFont(AppTheme::font(14, 500));
    field->setPlaceholderText(hint);
    field->setEchoMode(QLineEdit::Password);
    // These hints ask an on-screen keyboard to treat the text as sensitive, offer no predictions
    // and not capitalise the first letter, which would alter a password as it is typed.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    auto* box = new IconInputBox(key + QStringLiteral("Box"), label, QStringLiteral("key"), field, this);
    auto* eye = new PasswordVisibilityToggle(field, label.toLower(), box);
    eye->setObjectName(key + QStringLiteral("Visibility"));
    box->addSuffix(eye);
    return box;
}

void SecurityCard::_changePassword() {
    if (_isChangingPassword) return;
    // Spaces at both ends are dropped before the rules run and before anything is sent, so a typed
    // " Abc " counts as "Abc".
    const QString current = _currentPasswordController->text().trimmed();
    const QString fresh = _newPasswordController->text().trimmed();
    const QString confirmation = _confirmPasswordController->text().trimmed();
    // check yields a message when the input is refused and nothing when it passes, so a refusal
    // ends here, before the flag or the button changes.
    if (const auto problem = PasswordChangeRules::check(current, fresh, confirmation)) {
        snack(this, *problem, Snack::Error);
        return;
    }
    // Set before the coroutine starts, so a second click during the request returns at the top of
    // this method.
    _isChangingPassword = true;
    _button->setBusy(true, QStringLiteral("Changing..."));
    QPointer<SecurityCard> self(this);
    async::startDetached(
        [](QPointer<SecurityCard> card, QString current, QString fresh) -> QCoro::Task<> {
            // The exception is kept here rather than handled in the catch block, so success and
            // failure share the steps after the wait: the test of the card and the end of the busy
            // state.
            std::exception_ptr failure;
            try {
                co_await ProfileService::instance().changePassword(current, fresh);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!card) co_return;
            card->_isChangingPassword = false;
            card->_button->setBusy(false);
            if (failure) {
                snack(card,
                      ProfileService::messageOf(failure,
                                                QStringLiteral("Failed to change password. Please check "
                                                               "your connection and try again.")),
                      Snack::Error);
                co_return;
            }
            // The fields are emptied on success alone; after a failure the typed passwords stay
            // for another try.
            card->_currentPasswordController->clear();
            card->_newPasswordController->clear();
            card->_confirmPasswordController->clear();
            snack(card, QStringLiteral("Password changed successfully! ✨"), Snack::Success);
        }(self, current, fresh),
        QStringLiteral("password change"));
}

// ---- Beta Program ----

BetaProgramCard::BetaProgramCard(bool isBetaTester, QWidget* parent)
    : QFrame(parent), _isBetaTester(isBetaTester) {
    initCard(this, QStringLiteral("betaCard"));
    QHBoxLayout* row = titleRow(this, QStringLiteral("science"), QColor(AppColors::Shade::violet500),
                                QStringLiteral("Beta Program"), QStringLiteral("betaTitle"));
    _activeBadge = pill(QStringLiteral("betaActive"), QStringLiteral("success"), QStringLiteral("check"),
                        QStringLiteral("Active"), this);
    row->addWidget(_activeBadge);
    _text =
        profile_ui::label(QStringLiteral("betaText"), QString(), 13, 500, QStringLiteral("secondary"), this);
    _text->setWordWrap(true);
    cardColumn(this)->addWidget(_text);
    _button = new ProgressButton(QStringLiteral("Join the beta"), QStringLiteral("science"), kBlue, this);
    _button->setObjectName(QStringLiteral("betaJoinButton"));
    connect(_button, &QAbstractButton::clicked, this, &BetaProgramCard::_joinBeta);
    cardColumn(this)->addWidget(_button);
    refresh();
}

// Takes over both flags from a load and redraws. _isJoiningBeta is left alone, so a load that ends
// during a request does not stop the busy look.
void BetaProgramCard::setStatus(bool active, bool pending) {
    _isBetaTester = active;
    _isBetaPending = pending;
    refresh();
}

// Redraws from the three flags. Membership comes first, then a pending request, then the
// invitation, so a card with both active and pending set shows the member text and hides the
// button.
void BetaProgramCard::refresh() {
    _activeBadge->setVisible(_isBetaTester);
    if (_isBetaTester)
        _text->setText(
            QStringLiteral("You are an active Beta Tester! You have early access to upcoming features "
                           "before everyone else."));
    else if (_isBetaPending)
        _text->setText(
            QStringLiteral("Your request to join the beta program is pending review. We will notify you "
                           "once approved!"));
    else
        _text->setText(
            QStringLiteral("Beta testers get early access to upcoming features and help us polish them "
                           "before everyone else. Want in?"));
    _button->setVisible(!_isBetaTester);
    if (_isBetaPending)
        _button->setIdle(QStringLiteral("Beta Request Pending"), QStringLiteral("hourglass_empty"), kSlate);
    else
        _button->setIdle(QStringLiteral("Join the beta"), QStringLiteral("science"), kBlue);
    _button->setBusy(_isJoiningBeta, QStringLiteral("Submitting..."));
    // Enabling is decided here when no request is running; during one it is left to setBusy. A
    // pending request keeps the button disabled.
    if (!_isJoiningBeta) _button->setEnabled(!_isBetaPending);
}

void BetaProgramCard::_joinBeta() {
    // Either flag blocks another request: one is on its way, or one already waits for an answer.
    if (_isJoiningBeta || _isBetaPending) return;
    _isJoiningBeta = true;
    refresh();
    QPointer<BetaProgramCard> self(this);
    async::startDetached(
        [](QPointer<BetaProgramCard> card) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await ProfileService::instance().requestBeta();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!card) co_return;
            // The flag falls before either refresh below, or the button would be redrawn as busy.
            card->_isJoiningBeta = false;
            if (failure) {
                card->refresh();
                snack(card,
                      ProfileService::messageOf(
                          failure, QStringLiteral("Failed to submit beta request. Please try again.")),
                      Snack::Error);
                co_return;
            }
            // Success moves the card to pending, not to active; membership shows once setStatus
            // reports it.
            card->_isBetaPending = true;
            card->refresh();
            snack(card, QStringLiteral("Beta request submitted! We will notify you once approved. 🚀"),
                  Snack::Success);
        }(self),
        QStringLiteral("beta request"));
}
