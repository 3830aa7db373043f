#pragma once
// The signed-in user's round picture, or the initials on a violet gradient. The picture comes from the device
// copy (a data URI the app wrote), else from the user's address when it is a data URI, an http(s) address or a
// "/path" below the API; never from a local file. The picture is decoded off the interface's thread (its bytes
// checked first), at the size it is drawn. Optional edit and remove badges and a rotating comet ring.
// Follows every change of the session.
#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <functional>

class ImageRequest;
class QToolButton;
class QVariantAnimation;

class UserAvatarWidget : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kRingMs = 2400;

    explicit UserAvatarWidget(qreal size, QWidget* parent = nullptr);

    void setInitialsSize(qreal size);
    void setOnTap(std::function<void()> onTap);
    void setOnRemove(std::function<void()> onRemove);
    void setShowEditBadge(bool show);
    void setShowRemoveBadge(bool show);
    void setShowCometTail(bool show);
    void setDiameter(qreal size);

    [[nodiscard]] qreal diameter() const { return _size; }
    [[nodiscard]] QString initials() const { return _initials; }
    [[nodiscard]] bool showsPicture() const { return !_picture.isNull(); }
    // No picture is on its way from the decoder.
    [[nodiscard]] bool pictureSettled() const { return !_decoding; }
    // The network address asked for by the last refresh; empty when none was.
    [[nodiscard]] QString requestedAddress() const { return _requested; }
    [[nodiscard]] bool ringRunning() const;
    [[nodiscard]] QToolButton* editBadge() const { return _edit; }
    [[nodiscard]] QToolButton* removeBadge() const { return _remove; }

    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layoutBadges();
    void setPicture(const QImage& image);
    // Shows the picture of bytes (or else of fallback) once it is decoded.
    void showDecoded(const QByteArray& bytes, const QByteArray& fallback = {});
    [[nodiscard]] int pad() const;

    qreal _size;
    qreal _initialsSize = -1;
    std::function<void()> _onTap;
    std::function<void()> _onRemove;
    bool _showEdit = false;
    bool _showRemove = false;
    bool _hasSource = false;
    QString _initials = QStringLiteral("A");
    QString _requested;
    QImage _picture;
    quint64 _decodes = 0; // which decode is the latest; an older one's result is dropped
    bool _decoding = false;
    QPointer<ImageRequest> _request;
    QVariantAnimation* _ring = nullptr;
    double _ringAngle = 0;
    QToolButton* _edit = nullptr;
    QToolButton* _remove = nullptr;
};
