#pragma once
// A note's picture: an inline "data:image/..." address decoded in memory (its bytes and pixels capped), or a
// network address loaded through NetworkImage (http(s) only, no Authorization, size cap and time-out). A picture
// that cannot be shown fails the same way either way: the broken-image icon when asked for, else nothing.
#include <QImage>
#include <QWidget>
#include <optional>

class NetworkImage;

class NotePicture : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxInlineBytes = 12 * 1024 * 1024;
    static constexpr qint64 kMaxInlinePixels = 40'000'000;

    NotePicture(const QString& url, bool brokenIcon, qreal radius, QWidget* parent = nullptr);

    [[nodiscard]] bool failed() const { return _failed; }
    [[nodiscard]] bool isInline() const { return _inline; }

    // The picture of a "data:" address (the base64 text after its last comma); none when it is not one, cannot
    // be decoded or is larger than the caps allow.
    [[nodiscard]] static std::optional<QImage> decodeInline(const QString& url);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fail();

    NetworkImage* _network = nullptr;
    QImage _image;
    bool _inline = false;
    bool _failed = false;
    bool _brokenIcon;
    qreal _radius;
};
