/*
 * Sends each pick to one replaceable picker function, the desktop file dialog by default, and
 * turns what it gives into JPEG bytes. The dialog yields only a path, so the file's content is
 * first read in prepare.
 */
#include "widgets/common/ImagePicker.h"

#include "widgets/common/PickedPicture.h"

#include <QFileDialog>
#include <QFileInfo>
#include <stdexcept>
#include <algorithm>

namespace image_picker {
namespace {
constexpr qint64 kPickerMaxFileBytes = 64 * 1024 * 1024;

std::optional<PickedImage> desktopPick(ImageSource source, const ImagePickOptions& options, QWidget* parent) {
    if (source == ImageSource::Camera) throw std::runtime_error("No camera is available on this device");
    const QString path = QFileDialog::getOpenFileName(
        parent, options.dialogTitle, QString(), QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    if (path.isEmpty()) return std::nullopt;
    // Empty bytes with a path set is what sends prepare to the file branch.
    return PickedImage{{}, QFileInfo(path).fileName(), path, {}};
}

Picker& currentPicker() {
    static Picker picker = desktopPick;
    return picker;
}
} // namespace

void setPicker(Picker picker) {
    currentPicker() = std::move(picker);
}
void resetPicker() {
    currentPicker() = desktopPick;
}
std::optional<PickedImage> pick(ImageSource source, const ImagePickOptions& options, QWidget* parent) {
    return currentPicker()(source, options, parent);
}

// Parameters are taken by value so the coroutine owns them across its suspensions.
QCoro::Task<PickedImage> prepare(PickedImage picked, ImagePickOptions options, QSize preview) {
    // A maxSide of 0 or less becomes 1.
    const picked_picture::Options how{options.jpegQuality, std::max(1, options.maxSide), preview};
    // Named tasks, each awaited on its own: g++ 12 may destroy a temporary awaited inside a condition twice.
    picked_picture::Prepared prepared;
    // Bytes win when a picker gives both; with neither, the empty bytes go to prepareLater.
    if (picked.bytes.isEmpty() && !picked.path.isEmpty()) {
        QCoro::Task<picked_picture::Prepared> reading = picked_picture::prepareFileLater(picked.path, kPickerMaxFileBytes, how);
        prepared = co_await std::move(reading);
    } else {
        QCoro::Task<picked_picture::Prepared> preparing = picked_picture::prepareLater(picked.bytes, how);
        prepared = co_await std::move(preparing);
    }
    picked.bytes = std::move(prepared.jpeg);
    picked.preview = std::move(prepared.preview);
    // The result now stands on its bytes alone; name stays as picked, so "a.png" can hold JPEG.
    picked.path.clear();
    co_return picked;
}
} // namespace image_picker
