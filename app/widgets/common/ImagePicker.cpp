#include "widgets/common/ImagePicker.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <stdexcept>

namespace image_picker {
namespace {
constexpr qint64 kPickerMaxFileBytes = 64 * 1024 * 1024;

std::optional<PickedImage> desktopPick(ImageSource source, const ImagePickOptions& options, QWidget* parent) {
    if (source == ImageSource::Camera) throw std::runtime_error("No camera is available on this device");
    const QString path = QFileDialog::getOpenFileName(
        parent, options.dialogTitle, QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
    if (path.isEmpty()) return std::nullopt;
    return PickedImage{encodeJpeg(path, options), QFileInfo(path).fileName()};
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

QByteArray encodeJpeg(const QString& path, const ImagePickOptions& options) {
    if (QFileInfo(path).size() > kPickerMaxFileBytes) throw std::runtime_error("The picture file is too large");
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) throw std::runtime_error(reader.errorString().toStdString());
    const int side = std::max(1, options.maxSide);
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", std::clamp(options.jpegQuality, 0, 100)))
        throw std::runtime_error("The picture could not be encoded");
    return jpeg;
}
} // namespace image_picker
