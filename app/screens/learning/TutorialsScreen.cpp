/*
 * Shows tutorial playlists as filterable cards, with a player sheet and a dialog for making
 * playlists. The constructor paints from the first cached playlists, reads the rest of the cache
 * on the next turn of the event loop and starts the server fetch, whose answer replaces both.
 * _playlists holds the data, _created the playlists made on this page, and _shown the indexes that
 * pass the category and the search. Changes to the data go through render() or renderList(), which
 * refill _shown before cards are built from it. The sheet and the dialog call back into the
 * screen.
 */
#include "screens/learning/TutorialsScreen.h"

#include "constants/LearningConstants.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "platform/LinkOpener.h"
#include "screens/learning/LearningParts.h"
#include "services/learning/TutorialsService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ScrollPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {

// Doubles as the pill's text and as the value that means no category filter, so the filtering,
// counting and sorting code below compares against it.
const QString kAllPlaylists = QStringLiteral("All Playlists");
// Cached playlists read before the page's first paint: more than a tall window shows, two to a row.
constexpr qsizetype kTutorialsFirstRead = 24;
const QColor kTutorialGreen(AppColors::Shade::emerald500);
const QColor kTutorialIndigo(AppColors::Shade::indigo500);

// The playlist banner: the gradient, the category chip, the "LIVE NOW" block and the series line.
class PlaylistBanner : public QWidget {
public:
    // Takes copies of the colours and the category, so the banner does not depend on the playlist
    // object after construction.
    PlaylistBanner(const TutorialPlaylistModel& playlist, QWidget* parent)
        : QWidget(parent), _from(TutorialsScreen::bannerColors(playlist.accent).from),
          _to(TutorialsScreen::bannerColors(playlist.accent).to), _accent(TutorialsScreen::bannerColors(playlist.accent).accent),
          _category(playlist.targetExamCategory) {
        setFixedHeight(135);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The shape reaches 20 px below the widget, more than the 18 px radius, so the lower
        // corners fall outside: the top is rounded like the card and the bottom meets the card's
        // text with a straight edge.
        clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 18, 18);
        p.setClipPath(clip);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, _from);
        g.setColorAt(1, _to);
        p.fillRect(rect(), g);

        // The category chip, top left.
        p.setFont(AppTheme::font(11, 800));
        // Elided to half the banner's width to leave room for the block on the right. The box adds
        // 16 px, so a text 100 px wide sits in a chip of 116 px.
        const QString chip = p.fontMetrics().elidedText(_category, Qt::ElideRight, width() / 2);
        const QRectF chipBox(12, 12, p.fontMetrics().horizontalAdvance(chip) + 16, 24);
        p.setPen(QPen(frame::withAlpha(_accent, 0.4), 1));
        p.setBrush(QColor(0, 0, 0, 191));
        p.drawRoundedRect(chipBox, 8, 8);
        p.setPen(_accent);
        p.drawText(chipBox, Qt::AlignCenter, chip);

        // The promotional block, right.
        const qreal right = width() - 14;
        p.setFont(AppTheme::font(9, 800));
        const QString live = QStringLiteral("🔥 LIVE NOW");
        const qreal liveWidth = p.fontMetrics().horizontalAdvance(live) + 12;
        const QRectF liveBox(right - liveWidth, 14, liveWidth, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(AppColors::Shade::red500));
        p.drawRoundedRect(liveBox, 5, 5);
        p.setPen(Qt::white);
        p.drawText(liveBox, Qt::AlignCenter, live);
        p.setFont(AppTheme::font(13, 900));
        p.setPen(QColor(AppColors::Shade::amber400));
        // The badge spans 14 to 32, so the three lines start at 36, 53 and 70, and y ends at 87.
        // The tagline then takes 89 to 103, inside the fixed height of 135.
        qreal y = liveBox.bottom() + 4;
        for (const QString& line : {QStringLiteral("EVERY"), QStringLiteral("ASPIRANT"), QStringLiteral("MUST USE")}) {
            p.drawText(QRectF(right - 160, y, 160, 17), Qt::AlignRight | Qt::AlignVCenter, line);
            y += 17;
        }
        p.setFont(AppTheme::font(9, 500));
        p.setPen(Qt::white);
        p.drawText(QRectF(right - 180, y + 2, 180, 14), Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(LearningConstants::bannerTagline, Qt::ElideRight, 180));

        // The series line, bottom left.
        const QRectF circle(12, height() - 50, 38, 38);
        p.setPen(QPen(_accent, 1.5));
        p.setBrush(frame::withAlpha(_accent, 0.2));
        p.drawEllipse(circle);
        Icon::paint(p, circle.adjusted(9, 9, -9, -9), QStringLiteral("school"), _accent);
        p.setPen(Qt::white);
        p.setFont(AppTheme::font(13, 800));
        p.drawText(QRectF(circle.right() + 8, circle.top() + 2, 200, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Strivora Masterclass"));
        p.setPen(QColor(255, 255, 255, 170));
        p.setFont(AppTheme::font(11, 500));
        p.drawText(QRectF(circle.right() + 8, circle.top() + 20, 200, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Official Prep Series"));
    }

private:
    QColor _from, _to, _accent;
    QString _category;
};

// The player's video panel: nothing plays in the app; the round button opens the lesson's page in the browser.
class VideoPanel : public QWidget {
public:
    VideoPanel(const QColor& accent, QWidget* parent) : QWidget(parent), _accent(accent) { setFixedHeight(220); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The half-pixel inset puts the 1 px border, drawn along this same path further down, on
        // whole pixels.
        clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.setClipPath(clip);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(AppColors::Shade::slate900));
        g.setColorAt(0.5, frame::withAlpha(_accent, 0.25));
        g.setColorAt(1, QColor(AppColors::Shade::slate900));
        // The gradient's middle stop is mostly transparent, so an opaque base has to be painted
        // first or the sheet behind would show through.
        p.fillRect(rect(), QColor(AppColors::Shade::slate900));
        p.fillRect(rect(), g);
        // Darkens the lowest 60 px, from 160 to 220 at the fixed height, so that the white time
        // and speed texts stay readable.
        QLinearGradient shade(0, height() - 60, 0, height());
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 160));
        p.fillRect(QRectF(0, height() - 60, width(), 60), shade);
        // With the clip still on, the outer half of the border's stroke would be cut away.
        p.setClipping(false);
        p.setPen(QPen(AppColors::getCardBorder(this), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        // Badge, top left.
        p.setFont(AppTheme::font(11, 700));
        const QString badge = QStringLiteral("YouTube Video • HD 1080p");
        // The extra 36 px hold the icon and the padding: the text starts 26 px in and stops 6 px
        // before the right edge, which leaves 4 px to spare.
        const QRectF badgeBox(12, 12, p.fontMetrics().horizontalAdvance(badge) + 36, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 170));
        p.drawRoundedRect(badgeBox, 8, 8);
        Icon::paint(p, QRectF(badgeBox.left() + 6, badgeBox.top() + 4, 16, 16), QStringLiteral("smart_display"),
                    QColor(AppColors::Shade::red500));
        p.setPen(Qt::white);
        p.drawText(badgeBox.adjusted(26, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, badge);
        // The bar: empty, the app does not know the position in the video.
        const QRectF bar(14, height() - 34, width() - 28, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 61));
        p.drawRoundedRect(bar, 2, 2);
    }

private:
    QColor _accent;
};

// The round button in the middle of the video panel. It holds no playback of its own: the sheet
// tells it through setPlaying() which of its two icons to draw.
class RoundPlayButton : public QAbstractButton {
public:
    explicit RoundPlayButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(58, 58);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The constructor sets no accessible name, so a new button needs this call before a screen
    // reader can announce it.
    void setPlaying(bool playing) {
        _playing = playing;
        setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play video"));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(FocusRing::shown(this) ? QPen(Qt::white, 2) : QPen(Qt::NoPen));
        p.setBrush(frame::withAlpha(learning_ui::kSky, 0.85));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        // The 28 px icon is centred in the 58 px button: (58 - 28) / 2 = 15.
        Icon::paint(p, QRectF(15, 15, 28, 28), _playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"),
                    Qt::white);
    }

private:
    bool _playing = true;
};

// One lesson row of the player: a tap makes it current; the check box ticks it.
class LessonRow : public QAbstractButton {
public:
    // Position counts from 1 and is the number shown in the circle. The row keeps a copy of the
    // lesson and does not follow later changes; the sheet builds new rows instead.
    LessonRow(const TutorialLessonModel& lesson, int position, bool current, const QColor& accent, QWidget* parent)
        : QAbstractButton(parent), _lesson(lesson), _position(position), _current(current), _accent(accent) {
        setObjectName(QStringLiteral("lessonRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(lesson.title);
        setAccessibleDescription(lesson.duration);
        setMinimumHeight(60);
        auto* row = new QHBoxLayout(this);
        // The left margin of 56 px keeps the texts clear of the circle that paintEvent() draws
        // between 12 and 44.
        row->setContentsMargins(56, 8, 12, 8);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* title = learning_ui::label(lesson.title, 13, current ? 800 : 600, ThemeColor::TextPrimary, this);
        // Clicks on the labels have to fall through to the row, or only the bare areas around the
        // texts would select the lesson.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        auto* duration = learning_ui::label(lesson.duration, 11, 500, ThemeColor::TextMuted, this);
        duration->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(duration);
        row->addLayout(texts, 1);
        check = new QCheckBox(this);
        check->setObjectName(QStringLiteral("lessonCheck"));
        check->setAccessibleName(QStringLiteral("Completed: ") + lesson.title);
        // Set before the sheet connects to toggled, so showing the stored tick is not taken for a
        // user's change.
        check->setChecked(lesson.isCompleted);
        row->addWidget(check);
    }
    QCheckBox* check = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal edge = FocusRing::shown(this) ? 2 : 1;
        p.setPen(_current ? QPen(_accent, 1.4) : QPen(AppColors::getCardBorder(this), edge));
        p.setBrush(_current ? frame::withAlpha(_accent, 0.12) : AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(r, 12, 12);
        // Centred vertically: in a row 60 px high the circle spans 14 to 46.
        const QRectF circle(12, height() / 2.0 - 16, 32, 32);
        // The current lesson wins over a completed one: it shows the play icon even when ticked,
        // and the check box still tells that it is done.
        if (_current) {
            p.setPen(Qt::NoPen);
            p.setBrush(_accent);
            p.drawEllipse(circle);
            Icon::paint(p, circle.adjusted(7, 7, -7, -7), QStringLiteral("play_arrow"), Qt::white);
        } else if (_lesson.isCompleted) {
            p.setPen(Qt::NoPen);
            p.setBrush(frame::withAlpha(kTutorialGreen, 0.15));
            p.drawEllipse(circle);
            Icon::paint(p, circle.adjusted(7, 7, -7, -7), QStringLiteral("check"), kTutorialGreen);
        } else {
            p.setPen(QPen(AppColors::getCardBorder(this), 1));
            p.setBrush(AppColors::getCardSurface(this));
            p.drawEllipse(circle);
            p.setPen(AppColors::getTextMuted(this));
            p.setFont(AppTheme::font(12, 700));
            p.drawText(circle, Qt::AlignCenter, QString::number(_position));
        }
    }

private:
    TutorialLessonModel _lesson;
    int _position;
    bool _current;
    QColor _accent;
};

// The player sheet: the current lesson's panel and texts, then every lesson of the playlist.
class VideoPlayerSheet : public OverlayCard {
public:
    // The sheet keeps the playlist's index in the screen's list, not a copy, so each rebuild()
    // shows the ticks as the screen holds them.
    VideoPlayerSheet(TutorialsScreen* screen, int playlistIndex)
        : OverlayCard(Shape::BottomSheet), _screen(screen), _playlistIndex(playlistIndex) {
        setObjectName(QStringLiteral("videoPlayerSheet"));
        setAccessibleName(QStringLiteral("Tutorial player"));
        frame::setAccessibleRole(this, QAccessible::Dialog);
        setClosesWithFrame(true);
        setCardWidthLimit(100000);
        _host = new QWidget(scrollPage()->column());
        body()->addWidget(_host);
        body()->setContentsMargins(18, 10, 18, 18);
        rebuild();
    }

    // Nine tenths of the window's height, whatever the content needs (the lessons scroll inside).
    [[nodiscard]] QSize sizeHint() const override {
        // A window 800 px high gives a sheet of 720 px. The fixed 800 by 700 serves while the
        // sheet has no parent yet.
        const QWidget* top = parentWidget();
        return {top ? top->width() : 800, top ? int(top->height() * 0.9) : 700};
    }
    [[nodiscard]] int heightForWidth(int) const override { return sizeHint().height(); }

private:
    // Looks the playlist up afresh on each call, because the pointer leads into the screen's own
    // list and is good only until that list changes. Returns null when the screen is gone or the
    // index is out of range; callers have to check.
    [[nodiscard]] const TutorialPlaylistModel* playlist() const {
        if (!_screen || _playlistIndex < 0 || _playlistIndex >= _screen->playlists().size()) return nullptr;
        return &_screen->playlists()[_playlistIndex];
    }

    // Throws away the sheet's content and builds it anew from the screen's list and the sheet's
    // own state (_current, _playing, _speed). There is no partial update: handlers change the
    // state and call rebuildLater().
    void rebuild() {
        const TutorialPlaylistModel* list = playlist();
        // A widget accepts a new layout only after the old one is gone. Just the direct children
        // are deleted, since they take their own children along; a recursive search would hand out
        // widgets already destroyed.
        delete _host->layout();
        qDeleteAll(_host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        auto* column = new QVBoxLayout(_host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        if (!list || list->lessons.isEmpty()) return;
        const QColor accent = TutorialsScreen::bannerColors(list->accent).accent;
        // Has to follow the empty check: with no lessons the upper bound would be -1, below the
        // lower one, which std::clamp does not allow. With three lessons a _current of 5 becomes
        // 2.
        _current = std::clamp(_current, 0, int(list->lessons.size()) - 1);
        const TutorialLessonModel& lesson = list->lessons[_current];
        QWidget* focusTarget = nullptr;

        auto* handle = new learning_ui::TintBox(ThemeColor::TextMuted, 0.5, 0, 3, _host);
        handle->setFixedSize(44, 5);
        column->addWidget(handle, 0, Qt::AlignHCenter);

        auto* panel = new VideoPanel(accent, _host);
        panel->setObjectName(QStringLiteral("videoPanel"));
        auto* panelLayout = new QVBoxLayout(panel);
        // The painted badge ends at 36 px, so the controls start below it at 44.
        panelLayout->setContentsMargins(14, 44, 14, 8);
        auto* play = new RoundPlayButton(panel);
        play->setObjectName(QStringLiteral("playButton"));
        play->setPlaying(_playing);
        panelLayout->addWidget(play, 1, Qt::AlignCenter);
        auto* controls = new QHBoxLayout();
        auto* time = learning_ui::label(QStringLiteral("— / ") + lesson.duration, 12, 700, Qt::white, panel);
        time->setObjectName(QStringLiteral("playerTime"));
        controls->addWidget(time);
        controls->addStretch(1);
        auto* speed = new QPushButton(speedText(), panel);
        speed->setObjectName(QStringLiteral("speedChip"));
        speed->setAccessibleName(QStringLiteral("Playback speed ") + speedText());
        speed->setProperty("frameButton", QStringLiteral("text"));
        controls->addWidget(speed);
        auto* full = new QLabel(panel);
        full->setPixmap(Icon::pixmap(QStringLiteral("fullscreen"), 20, Qt::white, devicePixelRatioF()));
        controls->addWidget(full);
        panelLayout->addLayout(controls);
        column->addWidget(panel);
        QObject::connect(play, &QAbstractButton::clicked, this, [this] {
            // The playlist is looked up at click time rather than captured from rebuild(), whose
            // pointer may be stale by then. The link is considered while _playing is still true,
            // so the flag is flipped after this block.
            const TutorialPlaylistModel* current = playlist();
            // The video plays in the browser: the lesson's page opens there (http or https only).
            if (_playing && current && current->lessons[_current].videoUrl) {
                const QUrl url(current->lessons[_current].videoUrl->trimmed());
                if (LinkOpener::isWebLink(url)) (void)LinkOpener::instance().open(url.toString());
            }
            _playing = !_playing;
            rebuildLater();
        });
        QObject::connect(speed, &QPushButton::clicked, this, [this] {
            // Steps through 1.0, 1.25, 1.5 and 2.0 and back to 1.0. Comparing with == works
            // because all four values are exact in binary floating point.
            _speed = _speed == 1.0 ? 1.25 : _speed == 1.25 ? 1.5 : _speed == 1.5 ? 2.0 : 1.0;
            rebuildLater();
        });

        auto* title = learning_ui::label(lesson.title, 15, 800, ThemeColor::TextPrimary, _host);
        title->setObjectName(QStringLiteral("playerLessonTitle"));
        title->setWordWrap(true);
        column->addWidget(title);
        auto* description = learning_ui::label(lesson.description, 12, 400, ThemeColor::TextSecondary, _host);
        description->setWordWrap(true);
        column->addWidget(description);
        auto* rule = new learning_ui::TintBox(ThemeColor::CardBorder, 1, 0, 0, _host);
        rule->setFixedHeight(1);
        column->addWidget(rule);
        auto* head = new QHBoxLayout();
        head->addWidget(learning_ui::label(QStringLiteral("Playlist Lessons (%1)").arg(list->lessons.size()), 13, 800,
                                           ThemeColor::TextPrimary, _host),
                        1);
        head->addWidget(learning_ui::label(list->targetExamCategory, 12, 700, accent, _host));
        column->addLayout(head);
        for (int i = 0; i < list->lessons.size(); ++i) {
            auto* row = new LessonRow(list->lessons[i], i + 1, i == _current, accent, _host);
            // Selecting a lesson changes just the index; the panel, the title and the highlighted
            // row follow from it in the rebuild. _focusRow brings the keyboard focus back to the
            // new row at the same place.
            QObject::connect(row, &QAbstractButton::clicked, this, [this, i] {
                _current = i;
                _focusRow = i;
                rebuildLater();
            });
            // Copied for the handler, which runs after list may have stopped being valid. The id
            // names the playlist to the screen, so the tick does not depend on the list's order.
            const QString id = list->id;
            // The screen changes its own list first; the queued rebuild then reads the new state
            // back from there. Focus is meant for the check box this time, not for its row.
            QObject::connect(row->check, &QCheckBox::toggled, this, [this, id, i](bool on) {
                if (_screen) _screen->setLessonCompleted(id, i, on);
                _focusRow = i;
                _focusCheck = true;
                rebuildLater();
            });
            column->addWidget(row);
            // Stays null when nothing asked for focus, as on the first build, where _focusRow is
            // -1 and matches no row.
            if (i == _focusRow) focusTarget = _focusCheck ? static_cast<QWidget*>(row->check) : row;
        }
        if (_focusPlay) focusTarget = play;
        // Shown now rather than on the layout's deferred show: the focus lands on a shown control, and Tab goes
        // on from it at once.
        for (QWidget* child : _host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
        if (focusTarget) focusTarget->setFocus();
        // The wishes are used once; left set, a later rebuild for another reason would pull the
        // focus back to an old row.
        _focusRow = -1;
        _focusCheck = false;
        _focusPlay = false;
        column->addStretch(1);
    }

    // The clicked control goes with the rebuild, so the rebuild waits for its signal to return.
    void rebuildLater() {
        // The button is a local of rebuild(), so it is recognised by its object name. This has to
        // be noted now, while it still exists and holds the focus.
        if (QWidget* focus = QApplication::focusWidget(); focus && focus->objectName() == u"playButton") _focusPlay = true;
        // Queued with the sheet as context, so the call is dropped if the sheet is destroyed
        // before it runs.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }

    // Two decimals are needed just for 1.25, which gives "1.25x"; the others read "1.0x", "1.5x"
    // and "2.0x".
    [[nodiscard]] QString speedText() const {
        QString number = QString::number(_speed, 'f', _speed == 1.25 ? 2 : 1);
        return number + u'x';
    }

    // Goes null by itself if the screen is destroyed while the sheet is open; playlist() and the
    // check box handler test it.
    QPointer<TutorialsScreen> _screen;
    int _playlistIndex;
    QWidget* _host = nullptr;
    int _current = 0;
    bool _playing = true;
    double _speed = 1.0;
    // What should hold the focus after the next rebuild(): the row with this index (-1 for none),
    // its check box if _focusCheck is set, or the play button if _focusPlay is set, which wins
    // over both.
    int _focusRow = -1;
    bool _focusCheck = false;
    bool _focusPlay = false;
};

// "Admin Playlist Manager": a title, a category and a link make a playlist on this page.
class PlaylistCreatorDialog : public OverlayCard {
public:
    // The screen must not be null here, since its categories fill the combo box. Afterwards it is
    // held weakly and checked again in create().
    PlaylistCreatorDialog(TutorialsScreen* screen) : OverlayCard(Shape::Card), _screen(screen) {
        setObjectName(QStringLiteral("playlistCreatorDialog"));
        setAccessibleName(QStringLiteral("Admin Playlist Manager"));
        frame::setAccessibleRole(this, QAccessible::Dialog);
        setClosesWithFrame(true);
        setCardWidthLimit(420);
        QWidget* content = scrollPage()->column();
        QVBoxLayout* column = body();
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(10);
        auto* head = new QHBoxLayout();
        auto* icon = new QLabel(content);
        icon->setPixmap(Icon::pixmap(QStringLiteral("video_settings"), 22, kTutorialIndigo, devicePixelRatioF()));
        head->addWidget(icon);
        head->addWidget(frame::label(QStringLiteral("Admin Playlist Manager"), 17, 800, QStringLiteral("primary"), content), 1);
        column->addLayout(head);

        column->addWidget(frame::label(QStringLiteral("Playlist Title"), 12, 600, QStringLiteral("secondary"), content));
        _title = new QLineEdit(content);
        _title->setObjectName(QStringLiteral("playlistTitleField"));
        _title->setAccessibleName(QStringLiteral("Playlist Title"));
        _title->setPlaceholderText(QStringLiteral("e.g. Master Class: Speed Calculation"));
        column->addWidget(_title);

        column->addWidget(frame::label(QStringLiteral("Category"), 12, 600, QStringLiteral("secondary"), content));
        _category = new QComboBox(content);
        _category->setObjectName(QStringLiteral("playlistCategoryField"));
        _category->setAccessibleName(QStringLiteral("Category"));
        // The entry for all playlists is a filter, not a category a playlist can belong to, so it
        // is left out.
        for (const QString& c : screen->categories())
            if (c != kAllPlaylists) _category->addItem(c);
        _chosen = QStringLiteral("Study Tools - Features");
        // findText() gives -1 when the screen's categories lack the default. The box then shows no
        // choice, while _chosen still holds the default and the new playlist gets a category all
        // the same.
        _category->setCurrentIndex(_category->findText(_chosen));
        _category->setEnabled(_category->count() > 0);
        // activated comes from the user's choice alone, not from setCurrentIndex(), so the default
        // in _chosen stands until the user picks something.
        QObject::connect(_category, &QComboBox::activated, this,
                         [this](int index) { _chosen = _category->itemText(index); });
        column->addWidget(_category);

        column->addWidget(
            frame::label(QStringLiteral("YouTube Video / Playlist URL"), 12, 600, QStringLiteral("secondary"), content));
        _link = new QLineEdit(content);
        _link->setObjectName(QStringLiteral("playlistLinkField"));
        _link->setAccessibleName(QStringLiteral("YouTube Video / Playlist URL"));
        _link->setPlaceholderText(LearningConstants::videoUrlHint);
        _link->addAction(Icon::icon(QStringLiteral("smart_display"), 18, QColor(AppColors::Shade::red500)),
                         QLineEdit::LeadingPosition)->setText(QStringLiteral("Video link"));
        column->addWidget(_link);

        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(10);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
        cancel->setObjectName(QStringLiteral("playlistCancel"));
        cancel->setProperty("frameButton", QStringLiteral("outlined"));
        auto* createButton = new QPushButton(QStringLiteral("Create Playlist"), content);
        createButton->setObjectName(QStringLiteral("playlistCreate"));
        createButton->setProperty("frameButton", QStringLiteral("accent"));
        buttons->addWidget(cancel, 1);
        buttons->addWidget(createButton, 2);
        column->addSpacing(6);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { close(false); });
        QObject::connect(createButton, &QPushButton::clicked, this, [this] { create(); });
        // Return in the title field does the same as the button, with the same check for an empty
        // title.
        QObject::connect(_title, &QLineEdit::returnPressed, this, [this] { create(); });
    }

private:
    // A blank title leaves the dialog open and makes nothing. Otherwise the playlist is added
    // before the message is shown and the dialog closes, so the list behind it is already up to
    // date.
    void create() {
        const QString title = _title->text().trimmed();
        if (title.isEmpty() || !_screen) return;
        const TutorialPlaylistModel made = TutorialsScreen::createdPlaylist(title, _chosen, _link->text());
        _screen->addPlaylist(made);
        learning_ui::snack(_screen, QStringLiteral("Created playlist \"") + title + QStringLiteral("\" ✓"));
        close(true);
    }

    QPointer<TutorialsScreen> _screen;
    QLineEdit* _title = nullptr;
    QComboBox* _category = nullptr;
    QLineEdit* _link = nullptr;
    QString _chosen;
};

} // namespace

// The pills shown until the server's answer arrives; _loadPlaylists() then replaces them with the
// categories that occur in the fetched playlists.
QStringList TutorialsScreen::builtInCategories() {
    return {kAllPlaylists, QStringLiteral("Sign In & Create Account"), QStringLiteral("Study Tools - Features"),
            QStringLiteral("Exam Preparation & Strategy"), QStringLiteral("AI Study Assistant Tips")};
}

// Lists each category once, sorted, with the entry for all playlists in front. Playlists in
// categories B, A and B give that entry, then A, then B. A playlist that carries the special name
// itself adds no second entry.
QStringList TutorialsScreen::categoriesOf(const QList<TutorialPlaylistModel>& playlists) {
    QStringList others;
    for (const auto& p : playlists)
        if (p.targetExamCategory != kAllPlaylists && !others.contains(p.targetExamCategory))
            others.append(p.targetExamCategory);
    // Plain code-unit order: capitals before small letters, as the server's other clients sort.
    std::sort(others.begin(), others.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return QStringList{kAllPlaylists} + others;
}

// Both conditions have to hold: the category (or the entry for all) and the search. The query is
// trimmed and compared without regard to case, and the playlists keep their order. A query of
// blanks counts as empty and matches everything.
QList<TutorialPlaylistModel> TutorialsScreen::filter(const QList<TutorialPlaylistModel>& playlists,
                                                     const QString& category, const QString& query) {
    const QString q = query.trimmed().toLower();
    QList<TutorialPlaylistModel> out;
    for (const auto& p : playlists) {
        if (category != kAllPlaylists && p.targetExamCategory != category) continue;
        bool match = q.isEmpty() || p.title.toLower().contains(q) || p.targetExamCategory.toLower().contains(q);
        // Lessons are searched only while the title and category have not matched, and the loop
        // stops at the first hit.
        for (const auto& lesson : p.lessons) {
            if (match) break;
            match = lesson.title.toLower().contains(q) || lesson.description.toLower().contains(q);
        }
        if (match) out.append(p);
    }
    return out;
}

// The numbers on the pills. They ignore the search text, so typing does not change them, and a
// category without playlists is still entered with 0.
QHash<QString, int> TutorialsScreen::countsOf(const QList<TutorialPlaylistModel>& playlists,
                                              const QStringList& categories) {
    QHash<QString, int> counts;
    for (const QString& c : categories) {
        int n = 0;
        for (const auto& p : playlists)
            if (c == kAllPlaylists || p.targetExamCategory == c) ++n;
        counts.insert(c, n);
    }
    return counts;
}

// Maps a playlist's accent index to three colours. An index outside the palette, below zero or
// past its end, gets the fixed indigo set, so the array access below stays in bounds.
TutorialsScreen::BannerColors TutorialsScreen::bannerColors(int accent) {
    // A playlist made here: indigo over a night-blue banner.
    if (accent < 0 || accent >= int(AppColors::Choices::tutorialPlaylist.size()))
        return {QColor(AppColors::Shade::indigo500), QColor(AppColors::Shade::indigo900),
                QColor(AppColors::Shade::slate900)};
    // 0x99 is 153 of 255, which is the 60 % named below.
    const QColor colour = QColor::fromRgba(AppColors::Choices::tutorialPlaylist[size_t(accent)]);
    // The banner fades from the accent to the accent at 60 % opacity.
    return {colour, colour, AppColors::shade(colour.rgb(), 0x99)};
}

// Makes a playlist with exactly one lesson, because the player refuses a playlist without lessons.
// It touches no screen; the caller passes the result to addPlaylist().
TutorialPlaylistModel TutorialsScreen::createdPlaylist(const QString& title, const QString& category,
                                                       const QString& link) {
    TutorialPlaylistModel p;
    // The current time in milliseconds serves as the id by which deletion and lesson ticks find
    // the playlist.
    p.id = QString::number(Clock::current().nowMs());
    p.title = title.trimmed();
    p.targetExamCategory = category;
    p.accent = TutorialPlaylistModel::kOwnAccent;
    TutorialLessonModel lesson;
    lesson.title = QStringLiteral("Lesson 1: Introduction & Roadmap");
    lesson.duration = QStringLiteral("5:00");
    const QString typed = link.trimmed();
    // A blank link falls back to the sample video. Other text is stored trimmed but unchecked;
    // whether it is a web link is tested when the player is about to open it.
    lesson.videoUrl = typed.isEmpty() ? LearningConstants::sampleVideoUrl : typed;
    lesson.description = QStringLiteral("Core overview and preparation milestones.");
    p.lessons.append(lesson);
    return p;
}

// The order counts: the widgets first, then the cached playlists, then the loader that needs to
// know whether there are any, then render(), and the fetch last.
TutorialsScreen::TutorialsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tutorialsScreen"));
    setAccessibleName(QStringLiteral("Tutorials & Guides"));
    _categories = builtInCategories();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pull = new PullToRefreshArea();
    _pull->setObjectName(QStringLiteral("tutorialsPull"));
    _pull->setWidgetResizable(true);
    _pull->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(_pull);
    page->setObjectName(QStringLiteral("tutorialsPage"));
    auto* column = new QVBoxLayout(page);
    column->setObjectName(QStringLiteral("tutorialsColumn"));
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(14);
    column->addWidget(new SectionHeader(
        QStringLiteral("Study  >  Tutorials"), QStringLiteral("Video Tutorials & Playlists"),
        QStringLiteral("Browse structured tutorial playlists added by the admin to master Strivora study features and "
                       "exam preparation."),
        QStringLiteral("playlist_play"), learning_ui::kSky, page));
    auto* admin = new QPushButton(QStringLiteral("Admin Playlist Manager"), page);
    admin->setObjectName(QStringLiteral("adminPlaylistManager"));
    admin->setProperty("frameButton", QStringLiteral("outlined"));
    admin->setIcon(Icon::icon(QStringLiteral("auto_awesome"), 18, learning_ui::kSky));
    connect(admin, &QPushButton::clicked, this, &TutorialsScreen::_showAdminManagerModal);
    column->addWidget(admin, 0, Qt::AlignLeft);
    _pillsHost = new QWidget(page);
    auto* pills = new QVBoxLayout(_pillsHost);
    pills->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_pillsHost);
    _searchField = new QLineEdit(page);
    _searchField->setObjectName(QStringLiteral("tutorialSearch"));
    _searchField->setAccessibleName(QStringLiteral("Search playlist title or feature tutorial"));
    _searchField->setPlaceholderText(QStringLiteral("Search playlist title or feature tutorial..."));
    _searchField->setClearButtonEnabled(true);
    _searchField->addAction(Icon::icon(QStringLiteral("search"), 18, ThemeColor::TextSecondary),
                            QLineEdit::LeadingPosition)->setText(QStringLiteral("Search"));
    _searchField->setMinimumHeight(42);
    // Typing and calls from code both end up in setSearchText(), which guards against the round
    // trip.
    connect(_searchField, &QLineEdit::textChanged, this, &TutorialsScreen::setSearchText);
    column->addWidget(_searchField);
    _empty = new EmptyStateView(QStringLiteral("video_library"), QStringLiteral("No tutorial playlists found"),
                                QStringLiteral("Try adjusting your search query or category filter."), 40, page);
    _empty->hide();
    column->addWidget(_empty);
    _cards = new LazyColumn(page);
    _cards->setObjectName(QStringLiteral("tutorialsList"));
    column->addWidget(_cards);
    column->addSpacing(90);
    column->addStretch(1);
    _pull->setWidget(page);
    connect(_pull, &PullToRefreshArea::refreshRequested, this,
            [this] { async::startDetached(refresh(), QStringLiteral("tutorials refresh")); });

    TutorialsService& service = TutorialsService::instance();
    bool more = false;
    // The first read covers positions 0 to 23 and reports in more whether others follow. An empty
    // cache leaves _isLoading as it is, so the skeleton stays up until data arrives.
    const QList<TutorialPlaylistModel> cached = service.getCached(0, kTutorialsFirstRead, &more);
    if (!cached.isEmpty()) {
        _playlists = cached;
        _isLoading = false;
    }
    if (more) {
        _restPending = true;
        // The categories of the whole cache are enough to put full counts on the pills at once,
        // while most of the playlists themselves are still unread.
        _cachedCategories = service.cachedCategories();
        // A zero timer runs once control is back in the event loop, so the remaining read does not
        // hold up the constructor. With this as context it is dropped if the screen goes first.
        QTimer::singleShot(0, this, &TutorialsScreen::readRestOfCache);
    }
    _loader = new SkeletonLoader(_isLoading, [] { return TutorialsSkeleton(); }, _pull, this);
    outer->addWidget(_loader);
    render();
    // Started last because a QCoro task runs at once up to its first real suspension: if the fetch
    // had its answer ready, _loader and the cards would be used right here.
    async::startDetached(_loadPlaylists(), QStringLiteral("tutorials load"));
}

void TutorialsScreen::readRestOfCache() {
    // The server's answer came first: it replaced the whole list.
    if (!_restPending) return;
    _restPending = false;
    _cachedCategories.clear();
    // Continues exactly where the constructor's read stopped, so the offset has to be the same
    // constant or playlists would be doubled or skipped.
    const QList<TutorialPlaylistModel> rest =
        TutorialsService::instance().getCached(kTutorialsFirstRead, std::numeric_limits<qsizetype>::max());
    // Playlists made on this page meanwhile stay after the cached ones.
    const qsizetype at = _playlists.size() - _created.size();
    for (qsizetype i = 0; i < rest.size(); ++i) _playlists.insert(at + i, rest[i]);
    // Still loading here means the first read gave nothing, so these are the first cards and the
    // skeleton can go.
    if (_isLoading && !rest.isEmpty()) {
        _isLoading = false;
        _loader->setLoading(false);
    }
    // The pills already counted every cached playlist.
    renderList();
}

// Stands in for countsOf() while _restPending is set, when _playlists holds just the first part of
// the cache. It counts the cached categories and adds the playlists made on this page, which the
// cache does not know.
QHash<QString, int> TutorialsScreen::cachedCounts() const {
    QHash<QString, int> counts;
    for (const QString& c : _categories) {
        int n = 0;
        for (const QString& category : _cachedCategories)
            if (c == kAllPlaylists || category == c) ++n;
        for (const auto& p : _created)
            if (c == kAllPlaylists || p.targetExamCategory == c) ++n;
        counts.insert(c, n);
    }
    return counts;
}

QList<TutorialPlaylistModel> TutorialsScreen::filteredPlaylists() const {
    return filter(_playlists, _selectedCategory, _search);
}

// An unknown category is ignored, so the selection stays on one of the pills. A full render() is
// needed because the pill bar shows the selection too.
void TutorialsScreen::selectCategory(const QString& category) {
    if (!_categories.contains(category)) return;
    _selectedCategory = category;
    render();
}

// Called by the field's textChanged and from code. The pills are left alone, as neither the
// selection nor their counts depend on the search.
void TutorialsScreen::setSearchText(const QString& text) {
    _search = text;
    // Setting the field emits textChanged and comes back here; that inner call finds the texts
    // equal, and the recursion ends.
    if (_searchField->text() != text) _searchField->setText(text);
    renderList();
}

// Fetches the server's list and puts it in place of what the cache gave. The constructor and
// refresh() both use it, and loadFinished goes out after the cards have been set up.
QCoro::Task<> TutorialsScreen::_loadPlaylists() {
    // The task runs detached, so the screen may be destroyed during the await. After it, no member
    // may be touched before this pointer has been checked.
    QPointer<TutorialsScreen> self(this);
    TutorialsService& service = TutorialsService::instance();
    const QList<TutorialPlaylistModel> fetched = co_await service.fetch();
    if (!self) co_return;
    // Cancels a pending readRestOfCache(): its timer may still fire, but it returns at once
    // instead of adding cached playlists to the fetched ones.
    _restPending = false;
    _cachedCategories.clear();
    // The server's list does not hold the playlists made here, so they are appended again. This
    // also keeps them at the end, where readRestOfCache() expects them.
    _playlists = fetched + _created;
    _categories = categoriesOf(fetched);
    // If the chosen category is gone from the answer, no pill would be marked and the list would
    // stay filtered by something the user cannot see, so the choice falls back to all.
    if (!_categories.contains(_selectedCategory)) _selectedCategory = kAllPlaylists;
    _isLoading = false;
    _loader->setLoading(false);
    render();
    Q_EMIT loadFinished();
}

// Brings the skeleton back and loads again; _loadPlaylists() takes it down. The second check of
// the pointer is needed because the inner task also returns when the screen is gone.
QCoro::Task<> TutorialsScreen::refresh() {
    QPointer<TutorialsScreen> self(this);
    _isLoading = true;
    _loader->setLoading(true);
    co_await _loadPlaylists();
    if (self) _pull->finishRefresh();
}

// Takes the playlist by value: the coroutine keeps its own copy across the dialog, during which
// the list or the card that started it may be replaced.
QCoro::Task<> TutorialsScreen::deletePlaylist(TutorialPlaylistModel playlist) {
    QPointer<TutorialsScreen> self(this);
    const bool confirmed =
        co_await showConfirmDeleteDialog(this, QStringLiteral("Playlist \"") + playlist.title + u'"',
                                         QStringLiteral("Are you sure you want to delete this tutorial playlist?"));
    if (!self || !confirmed) co_return;
    // Matching by id instead of position stays right if the list changed while the dialog was
    // open. Both lists are cleaned, because a playlist left in _created would return with the next
    // load.
    const auto sameId = [&](const TutorialPlaylistModel& p) { return p.id == playlist.id; };
    _playlists.removeIf(sameId);
    _created.removeIf(sameId);
    render();
    learning_ui::snack(this, QStringLiteral("Deleted \"") + playlist.title + QStringLiteral("\" ✓"));
}

// Entered in both lists: _playlists is what the page shows, _created is what lets the playlist
// survive the next answer from the server.
void TutorialsScreen::addPlaylist(const TutorialPlaylistModel& playlist) {
    _playlists.append(playlist);
    _created.append(playlist);
    render();
}

// Updates the first playlist with this id whose lesson is in range and in the other state, then
// tells the service. An unknown id or a bad index changes nothing and sends nothing.
void TutorialsScreen::setLessonCompleted(const QString& playlistId, int lessonIndex, bool completed) {
    for (auto& p : _playlists) {
        if (p.id != playlistId || lessonIndex < 0 || lessonIndex >= p.lessons.size()) continue;
        // An unchanged state must not reach the service call below, which is sent without the
        // wanted state.
        if (p.lessons[lessonIndex].isCompleted == completed) continue;
        p.lessons[lessonIndex] = p.lessons[lessonIndex].copyWith(completed);
        // Not awaited: the page shows the tick at once, and the request carries the playlist's id
        // and the lesson's title.
        async::startDetached(TutorialsService::instance().toggleLessonComplete(p.id, p.lessons[lessonIndex].title),
                             QStringLiteral("lesson tick"));
        break;
    }
    renderList();
}

// Takes an index into _playlists, not into _shown. Does nothing for an index out of range, a
// playlist without lessons or a page outside a navigator, so the sheet starts with a lesson to
// show.
void TutorialsScreen::_showVideoPlayerModal(int playlistIndex) {
    if (playlistIndex < 0 || playlistIndex >= _playlists.size() || _playlists[playlistIndex].lessons.isEmpty()) return;
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) return;
    auto* sheet = new VideoPlayerSheet(this, playlistIndex);
    sheet->openOn(*navigator);
}

void TutorialsScreen::_showAdminManagerModal() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) return;
    auto* dialog = new PlaylistCreatorDialog(this);
    dialog->openOn(*navigator);
}

// Picks one or two cards to a row from the width. The first resize goes through in either case,
// because renderList() builds no cards until _sized is set; later ones matter just when they cross
// kWideLayoutWidth.
void TutorialsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideLayoutWidth;
    if (wide == _wide && _sized) return;
    _sized = true;
    _wide = wide;
    const int side = wide ? 28 : 16;
    if (auto* column = _pull->widget()->layout()) column->setContentsMargins(side, 14, side, 14);
    renderList();
}

// Makes the pill bar anew, since its selection and counts are given at construction, and then the
// cards. Changes that leave the pills as they are call renderList() directly.
void TutorialsScreen::render() {
    auto* bar = _pillsHost->findChild<CategoryPillBar*>();
    // Deleted before the new one is added, so the host holds a single bar and findChild() finds
    // the right one next time. On the first call there is none, and deleting null does nothing.
    delete bar;
    _pillsHost->layout()->addWidget(new CategoryPillBar(_categories, _selectedCategory,
                                                        [this](const QString& c) { selectCategory(c); },
                                                        _restPending ? cachedCounts() : countsOf(_playlists, _categories),
                                                        0, _pillsHost));
    renderList();
}

// Works out which playlists show and hands the row count and a builder to the lazy column. _shown
// is refilled before setItems(), as the builder reads it later, when rows come into view.
void TutorialsScreen::renderList() {
    _shown.clear();
    // Each playlist is filtered in a list of its own because filter() returns copies without their
    // positions, and the cards and the player need the index in _playlists.
    for (int i = 0; i < _playlists.size(); ++i)
        if (!filter({_playlists[i]}, _selectedCategory, _search).isEmpty()) _shown.append(i);
    _empty->setVisible(_shown.isEmpty());
    // The cards wait for the page's first width: one or two to a row follows from it.
    if (!_sized) return;
    const int columns = _wide ? 2 : 1;
    _cards->setSpacing(_wide ? 18 : 16);
    // Rounds up, so a half-filled row counts: five cards in two columns give (5 + 1) / 2 = 3 rows.
    _cards->setItems(int((_shown.size() + columns - 1) / columns),
                     [this](int row, QWidget* parent) { return buildPlaylistRow(row, parent); });
}

// In the narrow layout a row is one card, and a row past the end gives null. In the wide layout
// row 2 holds the cards at positions 4 and 5 of _shown.
QWidget* TutorialsScreen::buildPlaylistRow(int row, QWidget* parent) {
    if (!_wide) return row < _shown.size() ? buildPlaylistCard(_shown[row], parent) : nullptr;
    auto* line = new QWidget(parent);
    auto* grid = new QGridLayout(line);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    for (int c = 0; c < 2; ++c) {
        const qsizetype at = qsizetype(row) * 2 + c;
        // A lone last card keeps its half: the other half holds an empty cell.
        grid->addWidget(at < _shown.size() ? buildPlaylistCard(_shown[at], line) : new QWidget(line), 0, c);
        // Equal stretch gives both halves the same width, whatever their contents ask for.
        grid->setColumnStretch(c, 1);
    }
    return line;
}

// Builds one card from an index into _playlists. The buttons differ in what they keep: deletion
// holds a copy of the playlist, the player holds the index.
QWidget* TutorialsScreen::buildPlaylistCard(int index, QWidget* parent) {
    // value() gives an empty playlist for a bad index instead of failing; such a card has no
    // lessons, so its start button is disabled.
    const TutorialPlaylistModel playlist = _playlists.value(index);
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("playlistCard"));
    card->setRadius(18);
    card->setAccessibleName(playlist.title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PlaylistBanner(playlist, card));
    auto* info = new QVBoxLayout();
    info->setContentsMargins(12, 12, 12, 12);
    info->setSpacing(4);
    auto* title = learning_ui::label(playlist.title, 15, 800, ThemeColor::TextPrimary, card);
    title->setObjectName(QStringLiteral("playlistTitle"));
    // Ignoring the width hint keeps a long title from widening the card, which would upset the
    // equal halves of a wide row. The subtitle is treated alike.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    info->addWidget(title);
    // A playlist without lessons has no first description to borrow, and first() may not be called
    // on an empty list.
    const QString subtitle =
        playlist.lessons.isEmpty() ? QStringLiteral("Tutorial walkthrough") : playlist.lessons.first().description;
    auto* sub = learning_ui::label(subtitle, 12, 400, ThemeColor::TextSecondary, card);
    sub->setObjectName(QStringLiteral("playlistSubtitle"));
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    info->addWidget(sub);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(learning_ui::label(QString::number(playlist.lessons.size()) + QStringLiteral(" Lessons"), 12, 600,
                                         ThemeColor::TextMuted, card));
    auto* remove = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete playlist"),
                                     QColor(AppColors::Shade::red500), card, 18);
    remove->setObjectName(QStringLiteral("deletePlaylist"));
    connect(remove, &QToolButton::clicked, this, [this, playlist] {
        async::startDetached(deletePlaylist(playlist), QStringLiteral("delete playlist"));
    });
    bottom->addWidget(remove);
    bottom->addStretch(1);
    auto* start = new QPushButton(QStringLiteral("Start watching"), card);
    start->setObjectName(QStringLiteral("startWatching"));
    start->setProperty("frameButton", QStringLiteral("text"));
    start->setIcon(Icon::icon(QStringLiteral("chevron_right"), 18, learning_ui::kSky));
    // Puts the arrow after the text, since a button draws its icon on the leading side.
    start->setLayoutDirection(Qt::RightToLeft);
    // The player needs a lesson to show.
    start->setEnabled(!playlist.lessons.isEmpty());
    // The index fits because the methods that change _playlists call renderList() afterwards,
    // which hands the column a new set of cards.
    connect(start, &QPushButton::clicked, this, [this, index] { _showVideoPlayerModal(index); });
    bottom->addWidget(start);
    info->addLayout(bottom);
    column->addLayout(info);
    return card;
}
