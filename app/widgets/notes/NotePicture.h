#pragma once
// A note's picture: an inline "data:image/..." address, or a photo kept on this device that the note names, drawn
// from a thumbnail decoded at the size it is drawn,
// off the interface's thread and only once the picture is shown (NoteThumbnails keeps it for the next card of the
// same photo), or a network address loaded through NetworkImage (http(s) only, no Authorization, size cap and
// time-out). A picture that cannot be shown fails the same way either way: the broken-image icon when asked for,
// else nothing.
#include <QImage>
#include <QWidget>

class NetworkImage;

class NotePicture : public QWidget {
    Q_OBJECT
public:
    NotePicture(const QString& attachmentId, const QString& url, bool brokenIcon, qreal radius,
                QWidget* parent = nullptr);

    [[nodiscard]] bool failed() const { return _failed; }
    [[nodiscard]] bool isInline() const { return _inline; }
    // The inline picture as it is kept for drawing (null until it is decoded).
    [[nodiscard]] const QImage& thumbnail() const { return _image; }
    // The inline picture is drawn at the widget's present size, or cannot be.
    [[nodiscard]] bool settled() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fail();
    [[nodiscard]] QSize drawnPixels() const;
    // Takes the kept thumbnail of the present size, or asks for it.
    void want(bool painting = false);
    void wantSoon();
    void take(const QString& key, bool repaint);

    NetworkImage* _network = nullptr;
    QString _url;
    [[nodiscard]] const QString& photoKey() const;

    QString _attachmentId;
    mutable QString _photoKey; // the inline photo, by attachment and address
    QString _shownKey;  // what _image (or the failure) is of
    QString _askedKey;  // the thumbnail on its way
    QImage _image;
    bool _inline = false;
    bool _failed = false;
    bool _wantQueued = false;
    bool _brokenIcon;
    qreal _radius;
};
