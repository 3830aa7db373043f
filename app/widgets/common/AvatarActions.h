#pragma once
// The profile's picture routines: the "Profile Photo" sheet, picking a picture file and uploading it, and
// removing the picture, each with its snack bar on the root navigator. The work itself is AvatarService's.
#include "widgets/navigation/OverlayCard.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QWidget;

// The "Profile Photo" bottom sheet: "Choose from Gallery", and "Remove Profile Photo" while the user has a
// picture. Each entry closes the sheet and then starts its routine.
class AvatarOptionsSheet : public OverlayCard {
    Q_OBJECT
public:
    AvatarOptionsSheet(QWidget* context, bool hasPicture, QWidget* parent = nullptr);
};

namespace avatar_actions {

// The picture file the user chose; empty when cancelled. The default asks with the desktop's file dialog; tests
// install their own.
using FilePicker = std::function<QString(QWidget* parent)>;
void setFilePicker(FilePicker picker);

// The "Profile Photo" sheet over the root navigator.
void showAvatarOptionsSheet(QWidget* context);
// Picks a file, shrinks it to 600 x 600 at JPEG quality 80, stores and uploads it, and says how it went.
QCoro::Task<> pickAndUploadAvatar(QWidget* context);
QCoro::Task<> removeAvatar(QWidget* context);

// The picture file as JPEG bytes no larger than 600 x 600, checked before it is decoded; raises (in words the
// user is shown) when it cannot be used. Safe on any thread.
QByteArray preparePicture(const QString& path);

} // namespace avatar_actions
