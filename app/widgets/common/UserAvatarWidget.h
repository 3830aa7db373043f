#pragma once
// The signed-in user's round picture, or the initials on a violet gradient. The picture comes from the device
// copy (a data URI the app wrote), else from the user's address when it is a data URI, an http(s) address or a
// "/path" below the API; never from a local file. Optional edit and remove badges and a rotating comet ring.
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
    [[nodiscard]] QImage decodeCover(const QByteArray& bytes) const;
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
    QPointer<ImageRequest> _request;
    QVariantAnimation* _ring = nullptr;
    double _ringAngle = 0;
    QToolButton* _edit = nullptr;
    QToolButton* _remove = nullptr;
};
