/*
 * Lets the user choose or remove the profile picture. An entry of the sheet closes it and starts a
 * detached coroutine, which hands the work to AvatarService and reports through a snack bar. A
 * chosen file is first turned into JPEG bytes off the interface's thread, and they are dropped if
 * the account changed meanwhile. The coroutines hold the calling widget only through a QPointer,
 * as it may be destroyed while they wait.
 */
#include "widgets/common/AvatarActions.h"

#include "widgets/common/PickedPicture.h"

#include "core/Async.h"
#include "core/Log.h"
#include "services/auth/AuthService.h"
#include "services/profile/AvatarService.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/SyncService.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"
#include "widgets/navigation/NavigationService.h"

#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace avatar_actions {
namespace {
// Returns a reference to the one stored picker, so setFilePicker replaces what later picks call;
// the file dialog is only its first value.
FilePicker& picker() {
    static FilePicker current = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a profile picture"), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    };
    return current;
}

// Without a navigator the message is dropped silently.
void avatarSnack(const QString& text, SnackKind kind) {
    if (Navigator* navigator = NavigationService::instance().navigator()) navigator->showSnackBar(text, kind);
}

// The product is 41,943,040, which still fits an int before it is widened.
constexpr qint64 kMaxPictureFileBytes = 40 * 1024 * 1024;
} // namespace

void setFilePicker(FilePicker p) { picker() = std::move(p); }

// Blocks until the file is done; the options match those in pickAndUploadAvatar, so keep the two
// in step if the size or quality changes.
QByteArray preparePicture(const QString& path) {
    return picked_picture::prepareFile(path, kMaxPictureFileBytes, picked_picture::Options{80, 600, {}}).jpeg;
}

QCoro::Task<> pickAndUploadAvatar(QWidget* context) {
    QPointer<QWidget> guard(context);
    QByteArray jpeg;
    // The picture is the profile's of the account and session it was picked in, and of no later one.
    const QPointer<SyncService> sync(&SyncService::instance());
    // Taken before the dialog opens, so an account change while the user is still choosing counts
    // as well as one during the decoding.
    const ChangeClock::Ask pickedIn = sync->changes().asker();
    try {
        // context is used directly only here, before the first co_await; a null one gives the
        // dialog no parent.
        const QString path = picker()(context ? context->window() : nullptr);
        if (path.isEmpty()) co_return; // cancelled
        // Read, checked and decoded off the interface's thread: the file may have come from anywhere.
        QCoro::Task<picked_picture::Prepared> preparing =
            picked_picture::prepareFileLater(path, kMaxPictureFileBytes, picked_picture::Options{80, 600, {}});
        jpeg = (co_await std::move(preparing)).jpeg;
    } catch (const std::exception& error) {
        // Catches failures of the choosing and the preparing only, since setPicture is called
        // after this block; the same text goes to the log and to the user.
        const QString text = async::errorText(error);
        logx::line(lcUi(), QStringLiteral("[Pick Image Error]: ") + text);
        avatarSnack(QStringLiteral("Failed to pick image: ") + text, SnackKind::Error);
        co_return;
    }
    // Must come after the wait and before setPicture, or the picture could land in another
    // account's profile. The user gets no message, only the log does.
    if (!sync || !sync->changes().stillAsking(pickedIn)) {
        logx::line(lcUi(), QStringLiteral("[Pick Image Info]: The account changed while the picture was read; it is "
                                          "not used."));
        co_return;
    }
    const bool synced = co_await AvatarService::instance().setPicture(jpeg);
    // setPicture has finished by now, so a destroyed context costs only the message. Its result
    // picks the wording: true means synced, false means saved locally.
    if (!guard) co_return;
    avatarSnack(synced ? QStringLiteral("Profile picture updated & synced with server! ✨")
                 : QStringLiteral("Profile picture saved locally! ✨"),
          SnackKind::Success);
}

QCoro::Task<> removeAvatar(QWidget* context) {
    QPointer<QWidget> guard(context);
    co_await AvatarService::instance().removePicture();
    // As after an upload, the removal is already done and only the message is skipped.
    if (!guard) co_return;
    avatarSnack(QStringLiteral("Profile picture removed."), SnackKind::Success);
}

void showAvatarOptionsSheet(QWidget* context) {
    Navigator* navigator = NavigationService::instance().navigator();
    if (!navigator) return;
    const auto& user = AuthService::instance().currentUser();
    // Whether a picture can be removed is settled once, when the sheet is built; with no current
    // user or an empty avatarUrl the entry is left out.
    auto* sheet = new AvatarOptionsSheet(context, user && !user->avatarUrl.isEmpty());
    sheet->openOn(*navigator);
}

} // namespace avatar_actions

AvatarOptionsSheet::AvatarOptionsSheet(QWidget* context, bool hasPicture, QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent) {
    setObjectName(QStringLiteral("avatarOptionsSheet"));
    setAccessibleName(QStringLiteral("Profile Photo"));
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setClosesWithFrame(true);
    setCardWidthLimit(520);
    QPointer<QWidget> guard(context);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* layout = body();
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(frame::label(QStringLiteral("Profile Photo"), 17, 800, QStringLiteral("primary"), content));
    // Captures by reference, which holds because it is called only inside this constructor.
    auto addEntry = [&](const QString& text, const QString& objectName, bool danger, std::function<void()> action) {
        auto* b = new QPushButton(text, content);
        b->setObjectName(objectName);
        b->setAccessibleName(text);
        b->setProperty("frameButton", danger ? QStringLiteral("danger") : QStringLiteral("outlined"));
        b->setCursor(Qt::PointingHandCursor);
        // action is copied into the connection, as the click comes long after addEntry has
        // returned. Closing comes first, so the sheet is dismissed before the file dialog opens.
        connect(b, &QPushButton::clicked, this, [this, action] {
            close();
            action();
        });
        layout->addWidget(b);
    };
    // The entry captures guard rather than the raw context, so if that widget has been destroyed
    // the routine receives null.
    addEntry(QStringLiteral("Choose from Gallery"), QStringLiteral("avatarChooseFile"), false, [guard] {
        async::startDetached(avatar_actions::pickAndUploadAvatar(guard), QStringLiteral("avatar pick"));
    });
    if (hasPicture) {
        addEntry(QStringLiteral("Remove Profile Photo"), QStringLiteral("avatarRemovePhoto"), true, [guard] {
            async::startDetached(avatar_actions::removeAvatar(guard), QStringLiteral("avatar remove"));
        });
    }
}
