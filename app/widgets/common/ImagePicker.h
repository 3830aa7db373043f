#pragma once
// Picking one picture for a feature: from the desktop's file dialog (the "gallery"), then prepared: checked as
// every picture from outside is, decoded and re-encoded as JPEG at the quality and within the largest side the
// caller asks for, on a worker thread. This desktop has no camera, so a camera pick fails. Tests install their own
// picker; what it gives is prepared all the same.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

struct PickedImage {
    QByteArray bytes; // as picked: the file's bytes (or none, with path); once prepared: JPEG as the options say
    QString name;     // the file name as the picker gave it
    QString path;     // the picked file, read when it is prepared, off the interface's thread
    QImage preview;   // once prepared, when one was asked for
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
// The picked picture checked, decoded and re-encoded as options say (with a preview covering `preview` pixels
// when asked), on a worker thread; raises picked_picture::Refused, in words the user is shown, when it cannot be
// used.
QCoro::Task<PickedImage> prepare(PickedImage picked, ImagePickOptions options, QSize preview = {});
} // namespace image_picker
