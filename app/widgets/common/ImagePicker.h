#pragma once
// Picking one picture for a feature: from the desktop's file dialog (the "gallery"), re-encoded as JPEG at the
// quality and within the largest side the caller asks for. This desktop has no camera, so a camera pick fails.
// Tests install their own picker.
#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

struct PickedImage {
    QByteArray bytes; // JPEG at the asked quality, within the asked largest side
    QString name;     // the file name as the picker gave it
};

enum class ImageSource { Camera, Gallery };

struct ImagePickOptions {
    int jpegQuality = 80;
    int maxSide = 1920;
    QString dialogTitle = QStringLiteral("Choose Picture");
};

namespace image_picker {
// nullopt when the user cancelled; raises when the picture cannot be had.
using Picker = std::function<std::optional<PickedImage>(ImageSource source, const ImagePickOptions& options,
                                                        QWidget* parent)>;
void setPicker(Picker picker);
void resetPicker();
std::optional<PickedImage> pick(ImageSource source, const ImagePickOptions& options, QWidget* parent);
// A picture file re-encoded as options say; raises when it cannot be read as a picture or is too large a file.
QByteArray encodeJpeg(const QString& path, const ImagePickOptions& options);
} // namespace image_picker
