/*
 * Builds and paints the card of one revision tracker: a header with progress and actions and, when
 * open, a list of topic rows with stage pills and subtopics. The card holds its own copies of the
 * tracker and the view, and rows are built from those copies when the lazy list asks for them.
 * Clicks change no data here; they leave as signals carrying positions, and the new state comes
 * back through a new card or through updateTopic. Painting leans on caches shared by all cards,
 * whose keys must name everything that affects the picture.
 */
#include "screens/revision/RevisionCards.h"

#include "screens/revision/RevisionFigures.h"
#include "screens/revision/RevisionPaint.h"
#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/common/KeptTextLabel.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/navigation/FrameStyle.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStaticText>
#include <QtMath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

namespace {

// The look of frame::label, wrapped: its heights are measured once per text, look and width for the whole program.
QLabel* revisionWrapLabel(const QString& text, int px, int weight, const QString& role, QWidget* parent) {
    auto* l = KeptTextLabel::plain(text, px, weight, role, parent);
    l->setWordWrap(true);
    return l;
}

const QColor kCardViolet(AppColors::Shade::violet500);
const QColor kCardSky(AppColors::Shade::sky400);
const QColor kCardGreen(AppColors::Shade::emerald500);
const QColor kCardAmber(AppColors::Shade::amber500);
const QColor kCardRed(AppColors::Shade::red500);
const QColor kCardGrey(AppColors::Shade::slate500);

// Whatever is neither "high" nor "medium", an empty text included, gets the red of the lowest
// level.
QColor confidenceColor(const QString& confidence) {
    if (confidence == u"high") return kCardGreen;
    if (confidence == u"medium") return kCardAmber;
    return kCardRed;
}

// A rounded tinted badge with a text in its colour.
class CardBadge final : public QLabel {
public:
    CardBadge(const QString& text, const QColor& color, QWidget* parent) : QLabel(parent), _color(color) {
        // Badges show subject names, so the text is fixed as plain: a name containing "<b>"
        // appears as typed instead of being read as markup.
        setTextFormat(Qt::PlainText);
        setText(text);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Bold);
        setFont(f);
        setContentsMargins(8, 2, 8, 2);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
        // The badge may shrink below its text's width but does not grow beyond it, which leaves
        // the spare width of the title row to the subject.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        revision_paint::paintRoundedBox(
            p, rect(), {.inset = 0.5, .radius = 8, .border = frame::withAlpha(_color, 0.5), .penWidth = 1,
                        .fill = frame::withAlpha(_color, 0.14)});
        // The painter has to end here because QLabel::paintEvent opens its own on the same widget
        // to draw the text over the box.
        p.end();
        QLabel::paintEvent(event);
    }

private:
    QColor _color;
};

// The confidence badge: a small button in the level's colour that opens the confidence menu.
class ConfidenceButton final : public QPushButton {
public:
    ConfidenceButton(const QString& confidence, QWidget* parent)
        : QPushButton(RevisionFigures::confidenceLabel(confidence), parent), _color(confidenceColor(confidence)) {
        setToolTip(QStringLiteral("Confidence"));
        setAccessibleName(QStringLiteral("Confidence: ") + text());
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Bold);
        setFont(f);
        setFixedHeight(24);
        // Measured after setFont, since the width is looked up under the font's key. The 18 extra
        // pixels are 9 on each side of the text, the same sum sizeHint uses.
        setMinimumWidth(textWidth() + 18);
    }
    // Painted by itself: its size is that of its text, measured once per label (the stars come from a colour
    // font whose glyphs are decoded again on every measurement).
    [[nodiscard]] QSize sizeHint() const override { return {textWidth() + 18, 24}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Keyboard focus shows as a thicker border in the full colour, and hovering as a stronger
        // fill. Neither is part of the cached label below, so one label picture serves all of
        // these states.
        const bool ring = FocusRing::shown(this);
        revision_paint::paintRoundedBox(p, rect(),
                                        {.inset = 1,
                                         .radius = 8,
                                         .border = ring ? _color : frame::withAlpha(_color, 0.5),
                                         .penWidth = ring ? 2.0 : 1.0,
                                         .fill = frame::withAlpha(_color, underMouse() ? 0.22 : 0.14)});
        // The stars' colour glyphs are decoded again on every drawText: each label is drawn once and then copied.
        const qreal ratio = devicePixelRatioF();
        const QSize size(textWidth() + 4, height());
        // The key names everything the picture depends on. The width is missing because it follows
        // from the font and the text. Anything new that changes the drawing must be added here, or
        // an old picture is shown in its place.
        const QString key = QStringLiteral("revisionConfidence:") + font().key() + u'|' + text() + u'|' +
                            QString::number(_color.rgba()) + u'|' + QString::number(ratio) + u'|' +
                            QString::number(size.height());
        QPixmap label;
        if (!QPixmapCache::find(key, &label)) {
            // The pixmap is made in device pixels and then told its ratio, so drawing goes on in
            // logical units: a label of 64 x 24 at ratio 1.5 takes 96 x 36 pixels.
            label = QPixmap(size * ratio);
            label.setDevicePixelRatio(ratio);
            label.fill(Qt::transparent);
            QPainter tp(&label);
            tp.setFont(font());
            tp.setPen(_color);
            tp.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text());
            // The painter must release the pixmap before it is put in the cache and drawn from.
            tp.end();
            QPixmapCache::insert(key, label);
        }
        // With a text 60 wide the button is 78 and the label 64, so the label starts at 7. It is
        // drawn centred within its own picture, which spans the button's full height.
        p.drawPixmap(QPoint((width() - size.width()) / 2, 0), label);
    }

private:
    // The widths are shared by all these buttons and kept until the program ends. The table stays
    // small, holding one entry for each pair of font and label.
    [[nodiscard]] int textWidth() const {
        static QHash<QString, int> widths;
        const QString key = font().key() + u'|' + text();
        auto it = widths.constFind(key);
        if (it == widths.constEnd()) it = widths.insert(key, fontMetrics().horizontalAdvance(text()));
        return *it;
    }

    QColor _color;
};

// The thin progress bar of a tracker.
class CardProgressBar final : public QWidget {
public:
    CardProgressBar(int percent, QWidget* parent) : QWidget(parent), _percent(percent) {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Only repaints: the bar's size does not depend on the percentage, so no layout pass is
    // needed. updateTopic uses this to move the bar without rebuilding the header.
    void setPercent(int percent) {
        _percent = percent;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::getProgressTrack(this));
        const QRectF r = QRectF(rect());
        p.drawRoundedRect(r, 4, 4);
        // Percentages outside 0 to 100 are clamped, so 130 fills the track and -5 leaves it empty.
        // At 25 a bar 200 wide gets a green part of 50.
        const double f = qBound(0.0, _percent / 100.0, 1.0);
        if (f <= 0) return;
        p.setBrush(kCardGreen);
        p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * f, r.height()), 4, 4);
    }

private:
    int _percent;
};

// An arrow that points down when open and sideways when closed.
QToolButton* arrowButton(bool open, const QString& name, QWidget* parent) {
    QToolButton* b = frame::iconButton(open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"), name,
                                       kCardGrey, parent, 20);
    // The arrow's picture tells only sighted users whether the section is open, so the same state
    // is also set for assistive technology.
    frame::setAccessibleExpanded(b, open);
    return b;
}

QFrame* thinLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

} // namespace

// The order here is the order of the pills in a row. Each key must be one that flag() of both
// topics and subtopics answers for, because buildTopicRow dereferences the result at once. The
// same key travels in stageToggled and in the pills' object names, so renaming one affects all
// three.
const RevisionStagePill::Stage RevisionStagePill::kStages[5] = {
    {"r1", "R1", "24h", AppColors::Shade::emerald500},   {"r2", "R2", "7d", AppColors::Shade::emerald500},
    {"r3", "R3", "21d", AppColors::Shade::emerald500},   {"testDone", "Test", "PYQ", AppColors::Shade::sky400},
    {"notesDone", "Notes", "Done", AppColors::Shade::violet500}};

// paintEvent goes by _done, not by the checked state that a click flips, so a click alone does not
// change the tick or the colours. The checked state still matters to assistive technology. A
// compact pill is 28 high and shows no caption.
RevisionStagePill::RevisionStagePill(const QString& label, const QString& caption, const QColor& color, bool done,
                                     bool compact, QWidget* parent)
    : QAbstractButton(parent), _label(label), _caption(caption), _color(color), _done(done), _compact(compact) {
    setCheckable(true);
    setChecked(done);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(compact ? 28 : 44);
}

QSize RevisionStagePill::sizeHint() const { return QSize(_compact ? 54 : 60, _compact ? 28 : 44); }
// The minimum is well below the preferred width so that five pills still fit in a narrow card.
// Sharing the row evenly is left to the layout, which gives each one a stretch of 1.
QSize RevisionStagePill::minimumSizeHint() const { return QSize(_compact ? 40 : 44, _compact ? 28 : 44); }

namespace {
// A screen of trackers paints the same few stage words in two fonts on every pill: each is laid out once.
const QStaticText& revisionPillText(const QString& text, const QFont& font) {
    // Kept to the end of the process: laid-out text must not outlive the fonts it holds at exit.
    static auto* laidOut = new QHash<QString, QStaticText>;
    // The font's key is looked up, not spelled out again for every pill.
    const QString key = CachedHintLabel::fontKey(font) + u'\x1f' + text;
    auto it = laidOut->find(key);
    if (it == laidOut->end()) {
        QStaticText fresh(text);
        fresh.setTextFormat(Qt::PlainText);
        fresh.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laying the text out now, with the font it will be drawn in, makes its size known to the
        // caller and saves the work on the first paint.
        fresh.prepare(QTransform(), font);
        it = laidOut->insert(key, fresh);
    }
    return it.value();
}

// The pill's rounded frame: a screen of trackers paints the same few sizes and colours on every pill, and a
// smooth rounded outline costs far more than copying one drawn before.
QPixmap revisionPillFrame(const QSize& size, qreal dpr, const QColor& edge, const QColor& fill, int penWidth) {
    // The numbers go in as two code units each rather than spelled out: the key is made for every pill painted.
    const quint32 numbers[] = {quint32(size.width()), quint32(size.height()), quint32(qRound(dpr * 100)), edge.rgba(),
                               fill.rgba(), quint32(penWidth)};
    // Each number is split into its low and high 16 bits, so 0x0001002C goes in as 0x002C and
    // 0x0001. The ratio is rounded to hundredths first, 1.25 becoming 125.
    QString key = QStringLiteral("revisionPill:");
    for (const quint32 n : numbers) {
        key += QChar(char16_t(n & 0xFFFFu));
        key += QChar(char16_t(n >> 16));
    }
    QPixmap frame;
    if (QPixmapCache::find(key, &frame)) return frame;
    frame = QPixmap(size * dpr);
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, penWidth));
    p.setBrush(fill);
    // The outline is inset by 1 because a pen is centred on its path: the 2 pixel focus ring then
    // reaches exactly to the pixmap's edge and is not cut off.
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1), 10, 10);
    p.end();
    QPixmapCache::insert(key, frame);
    return frame;
}
// The pill's tick or ring: a screen of pills asks for the same two icons in a few colours, and the icon cache's key
// is spelled out anew on every request.
QPixmap revisionPillIcon(bool done, int size, const QColor& color, qreal dpr) {
    // Kept to the end of the process: pictures must not outlive the application that made them at exit.
    static auto* drawn = new QHash<QString, QPixmap>;
    // The font generation is part of the key, so icons drawn under an earlier generation are not
    // found again and get drawn anew.
    const quint32 numbers[] = {quint32(done), quint32(size), color.rgba(), quint32(qRound(dpr * 100)),
                               quint32(CachedHintLabel::fontGeneration())};
    // Takes the five numbers' memory as ten UTF-16 units. The length is given explicitly because
    // zero units are common among them, and QString copies the data, so the local array may go out
    // of scope.
    const QString key(reinterpret_cast<const QChar*>(numbers), qsizetype(std::size(numbers) * 2));
    if (const auto found = drawn->constFind(key); found != drawn->cend()) return *found;
    // Old generations, ratios and colours would otherwise pile up. Emptying the table is harmless
    // to callers, as they hold their own implicitly shared pixmap.
    if (drawn->size() > 64) drawn->clear();
    const QString icon = done ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked");
    return *drawn->insert(key, Icon::pixmap(icon, size, color, dpr));
}
} // namespace

void RevisionStagePill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor grey = kCardGrey;
    const bool ring = FocusRing::shown(this);
    const int penWidth = ring ? 2 : 1;
    // The condition reads as "done or focused": a focused pill gets its stage colour on the border
    // even when it is not done, while its fill and text stay plain.
    const QColor edge = _done || ring ? _color : AppColors::getCardBorder(this);
    const QColor fill = _done ? frame::withAlpha(_color, 0.16) : AppColors::getCardSurfaceLight(this);
    p.drawPixmap(QPointF(0, 0), revisionPillFrame(size(), devicePixelRatioF(), edge, fill, penWidth));

    QFont f = font();
    f.setPixelSize(_compact ? 11 : 12);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    const QColor textColor = _done ? _color : grey;
    const int iconSize = _compact ? 12 : 14;
    // This reference is used up before the caption is requested further down; that request may
    // insert into the same table and move its entries.
    const QStaticText& label = revisionPillText(_label, f);
    const int textWidth = qCeil(label.size().width());
    // Icon, gap and text are centred as one group. In a pill 60 wide with a text of 20, the line
    // is 14 + 4 + 20 = 38 wide and starts at 30 - 19 = 11.
    const double lineWidth = iconSize + 4 + textWidth;
    // Each text line sits in a band 16 high. In a compact pill the centre is 14, so the band runs
    // from 6 to 22. In a full pill it also starts at 6, and the caption's band runs from 24 to 40
    // of the 44.
    const double top = _compact ? r.center().y() - 8 : r.top() + 5;
    const double left = r.center().x() - lineWidth / 2;
    // A drawn icon from the cache: a screen of pills would shape the same two icon names for every pill.
    p.drawPixmap(QPointF(left, top + (16 - iconSize) / 2.0), revisionPillIcon(_done, iconSize, textColor, devicePixelRatioF()));
    p.setPen(textColor);
    p.drawStaticText(QPointF(left + iconSize + 4, top + (16 - label.size().height()) / 2), label);
    if (_compact) return;
    QFont small = f;
    small.setPixelSize(10);
    small.setWeight(QFont::DemiBold);
    p.setFont(small);
    p.setPen(_done ? frame::withAlpha(_color, 0.8) : frame::withAlpha(grey, 0.6));
    const QStaticText& caption = revisionPillText(_caption, small);
    p.drawStaticText(QPointF(r.left() + (r.width() - caption.size().width()) / 2,
                             top + 18 + (16 - caption.size().height()) / 2),
                     caption);
}

// Tracker and view are copied into the card because the row builder reads them long after this
// constructor has returned. The header is always built; the rest depends on view.open and on
// whether the filters leave any topics.
RevisionTrackerCard::RevisionTrackerCard(const RevisionTracker& tracker, const RevisionCardView& view, QWidget* parent)
    : QWidget(parent), _trackerId(tracker.id), _tracker(tracker), _view(view) {
    setObjectName(QStringLiteral("revisionCard"));
    setAccessibleName(tracker.subject);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    // Header: arrow, subject, topic count, parent subject.
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("revisionCardHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    auto* headerColumn = new QVBoxLayout(_header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(8);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    QToolButton* arrow = arrowButton(view.open, view.open ? QStringLiteral("Collapse ") + tracker.subject
                                                          : QStringLiteral("Expand ") + tracker.subject, _header);
    arrow->setObjectName(QStringLiteral("cardToggle"));
    // The arrow handles its own click, so the header's mouse handling does not see it and a click
    // gives one signal. The card does not open itself: whoever receives the signal decides.
    connect(arrow, &QToolButton::clicked, this, &RevisionTrackerCard::openToggled);
    titleRow->addWidget(arrow);
    auto* subject = KeptTextLabel::plain(tracker.subject, 16, 800, QStringLiteral("primary"), _header);
    subject->setObjectName(QStringLiteral("cardSubject"));
    // The subject's own width is ignored so that a long name cannot push out the badges beside it.
    // It takes what they leave, down to 40 pixels.
    subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subject->setMinimumWidth(40);
    titleRow->addWidget(subject, 1);
    auto* count = new CardBadge(RevisionFigures::topicCountText(int(tracker.topics.size())), kCardViolet, _header);
    count->setObjectName(QStringLiteral("cardTopicCount"));
    titleRow->addWidget(count);
    if (!tracker.parentSubject.isEmpty()) {
        auto* parentBadge = new CardBadge(tracker.parentSubject, kCardSky, _header);
        parentBadge->setObjectName(QStringLiteral("cardParent"));
        parentBadge->setMaximumWidth(160);
        titleRow->addWidget(parentBadge);
    }
    headerColumn->addLayout(titleRow);

    auto* progressRow = new QHBoxLayout();
    progressRow->setSpacing(10);
    _progressBar = new CardProgressBar(tracker.progress, _header);
    progressRow->addWidget(_progressBar, 1);
    auto* percent = _percent = KeptTextLabel::plain(QString::number(tracker.progress) + u'%', 13, 800, QStringLiteral("success"), _header);
    percent->setObjectName(QStringLiteral("cardProgress"));
    progressRow->addWidget(percent);
    QToolButton* add = frame::iconButton(QStringLiteral("add_circle_outline"), QStringLiteral("Add Topic"), kCardSky, _header);
    add->setObjectName(QStringLiteral("cardAddTopic"));
    connect(add, &QToolButton::clicked, this, &RevisionTrackerCard::addTopicRequested);
    progressRow->addWidget(add);
    QToolButton* remove = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete Tracker"), kCardRed, _header);
    remove->setObjectName(QStringLiteral("cardDelete"));
    connect(remove, &QToolButton::clicked, this, &RevisionTrackerCard::deleteRequested);
    progressRow->addWidget(remove);
    headerColumn->addLayout(progressRow);
    column->addWidget(_header);

    // A closed card ends here without a row list, so its topics cost nothing. Opening it therefore
    // takes a newly built card, and updateTopic cannot do it.
    if (!view.open) return;
    column->addWidget(thinLine(this));
    if (view.shownTopics.isEmpty()) {
        auto* none = KeptTextLabel::plain(QStringLiteral("No topics matching filters in this subject"), 13, 500,
                                  QStringLiteral("muted"), this);
        none->setObjectName(QStringLiteral("cardNoTopics"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        column->addWidget(none);
        return;
    }
    // A tracker of many topics builds the rows the window reaches; each row after the first under a line.
    auto* rows = _rows = new LazyColumn(this);
    rows->setObjectName(QStringLiteral("cardTopics"));
    rows->setSpacing(10);
    // Set where the layout will place it, below the header and its line, so the rows it builds now are the ones the
    // window shows rather than as many as if the card had no header.
    rows->move(column->contentsMargins().left(),
               column->contentsMargins().top() + _header->sizeHint().height() + 2 * column->spacing() + 1);
    // The index counts the rows shown, while the position counts within the tracker's topics: with
    // shownTopics {2, 5}, index 1 builds topic 5. Names and signals use the position, so filtering
    // does not shift them. The members are read at call time, so rows built after updateTopic show
    // the new data.
    rows->setItems(int(view.shownTopics.size()), [this](int index, QWidget* parent) -> QWidget* {
        if (index < 0 || index >= _view.shownTopics.size()) return nullptr;
        const int position = _view.shownTopics[index];
        if (position < 0 || position >= _tracker.topics.size()) return nullptr;
        // The first row has no line of its own, as the one below the header already separates it.
        // Later rows are wrapped so that line and row form a single item of the list.
        if (index == 0) return buildTopicRow(position, parent);
        auto* holder = new QWidget(parent);
        auto* lines = new QVBoxLayout(holder);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(10);
        lines->addWidget(thinLine(holder));
        lines->addWidget(buildTopicRow(position, holder));
        return holder;
    });
    column->addWidget(rows);
}

// Refreshes one topic in place and keeps the other rows, the scroll position and the header. It
// returns false, before changing anything, when the set of rows or the subject would differ; the
// caller then has to build a new card. Only the row at position is rebuilt, so changes to other
// topics in the same tracker would not show in rows already built.
bool RevisionTrackerCard::updateTopic(const RevisionTracker& tracker, const RevisionCardView& view, int position) {
    if (!_rows || !view.open || view.shownTopics != _view.shownTopics || tracker.id != _trackerId ||
        tracker.topics.size() != _tracker.topics.size() || tracker.subject != _tracker.subject)
        return false;
    // Both copies must be replaced before rebuildItem, because the row builder reads them and
    // would otherwise draw the old state again.
    _tracker = tracker;
    _view = view;
    // The cast holds because the constructor puts a CardProgressBar, and nothing else, into this
    // member.
    static_cast<CardProgressBar*>(_progressBar)->setPercent(tracker.progress);
    _percent->setText(QString::number(tracker.progress) + u'%');
    const int index = int(_view.shownTopics.indexOf(position));
    // The index is -1 when the filters hide the topic, and there is no widget when the list has
    // not yet built the row. Both are fine: the progress is updated already, and a row built later
    // reads the new tracker.
    if (index >= 0 && _rows->widgetAt(index)) {
        _rows->rebuildItem(index);
        _rows->widgetAt(index)->show(); // now, not on the layout's next turn, so the focus can move into it
    }
    return true;
}

// The position must lie within the tracker's topics; the list's builder checks that before
// calling. The row's buttons and pills send their signals through the card, identified by position
// and, for subtopics, by a second index.
QWidget* RevisionTrackerCard::buildTopicRow(int position, QWidget* parent) {
    const RevisionTracker& tracker = _tracker;
    const RevisionCardView& view = _view;
    // Valid only while the row is being built, as updateTopic later overwrites _tracker. The click
    // handlers below therefore capture positions and copied texts, not this reference.
    const RevisionTopic& topic = tracker.topics[position];
    const QString p = QString::number(position);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("topicRow_") + p);
    row->setAccessibleName(topic.name);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(8);

    // Expansion is remembered by tracker id and topic name, not by position: topic "Optics" of
    // tracker "t1" is looked up as "t1_Optics". That is why the arrow's signal below carries the
    // name.
    const bool expanded = view.expandedTopics.contains(tracker.id + u'_' + topic.name);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    if (!topic.subtopics.isEmpty()) {
        QToolButton* arrow = arrowButton(expanded, expanded ? QStringLiteral("Hide subtopics of ") + topic.name
                                                            : QStringLiteral("Show subtopics of ") + topic.name, row);
        arrow->setObjectName(QStringLiteral("topicToggle_") + p);
        const QString name = topic.name;
        connect(arrow, &QToolButton::clicked, this, [this, name] { Q_EMIT topicExpandToggled(name); });
        line->addWidget(arrow, 0, Qt::AlignTop);
    }
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* name = revisionWrapLabel(topic.name, 14, 700, QStringLiteral("primary"), row);
    name->setObjectName(QStringLiteral("topicName_") + p);
    titles->addWidget(name);
    if (const auto last = topic.lastReviewed()) {
        auto* reviewed = KeptTextLabel::plain(QStringLiteral("Last reviewed: ") + RevisionFigures::formatDate(last, view.now), 11,
                                      500, QStringLiteral("muted"), row);
        reviewed->setObjectName(QStringLiteral("topicReviewed_") + p);
        titles->addWidget(reviewed);
    }
    line->addLayout(titles, 1);
    auto* confidence = new ConfidenceButton(topic.confidence, row);
    confidence->setObjectName(QStringLiteral("topicConfidence_") + p);
    // The button goes along with the position, so the receiver knows which widget was pressed and
    // not only which topic it belongs to.
    connect(confidence, &QPushButton::clicked, this,
            [this, position, confidence] { Q_EMIT confidenceRequested(position, confidence); });
    line->addWidget(confidence, 0, Qt::AlignTop);
    QToolButton* addSub = frame::iconButton(QStringLiteral("playlist_add"), QStringLiteral("Add Subtopic"), kCardViolet, row, 18);
    addSub->setObjectName(QStringLiteral("topicAddSubtopic_") + p);
    connect(addSub, &QToolButton::clicked, this, [this, position] { Q_EMIT addSubtopicRequested(position); });
    line->addWidget(addSub, 0, Qt::AlignTop);
    QToolButton* options = frame::iconButton(QStringLiteral("more_vert"), QStringLiteral("Topic Options"), kCardGrey, row, 18);
    options->setObjectName(QStringLiteral("topicOptions_") + p);
    connect(options, &QToolButton::clicked, this, [this, position] { Q_EMIT topicOptionsRequested(position); });
    line->addWidget(options, 0, Qt::AlignTop);
    column->addLayout(line);

    auto* pills = new QHBoxLayout();
    pills->setSpacing(6);
    for (const RevisionStagePill::Stage& stage : RevisionStagePill::kStages) {
        const QString key = QString::fromLatin1(stage.key);
        auto* pill = new RevisionStagePill(QString::fromLatin1(stage.label), QString::fromLatin1(stage.caption),
                                           QColor(stage.color), *topic.flag(stage.key), false, row);
        pill->setObjectName(QStringLiteral("pill_") + key + u'_' + p);
        pill->setAccessibleName(QString::fromLatin1(stage.label) + u' ' + QString::fromLatin1(stage.caption) +
                                QStringLiteral(", ") + topic.name);
        // The -1 stands for the topic itself; the subtopic pills further down send their own
        // index, from 0, in its place.
        connect(pill, &QAbstractButton::clicked, this, [this, position, key] { Q_EMIT stageToggled(position, key, -1); });
        pills->addWidget(pill, 1);
    }
    column->addLayout(pills);

    // Subtopics are built only when expanded, so a collapsed topic stays at one row of pills.
    if (topic.subtopics.isEmpty() || !expanded) return row;
    auto* block = new QWidget(row);
    block->setObjectName(QStringLiteral("subtopics_") + p);
    auto* indent = new QHBoxLayout(block);
    indent->setContentsMargins(14, 0, 0, 0);
    indent->setSpacing(10);
    auto* rail = new QFrame(block);
    rail->setFixedWidth(2);
    // The rail has no frame or content: its colour is simply the background, which is filled from
    // the palette's Window colour set below.
    rail->setAutoFillBackground(true);
    QPalette railPalette = rail->palette();
    railPalette.setColor(QPalette::Window, frame::withAlpha(kCardViolet, 0.6));
    rail->setPalette(railPalette);
    indent->addWidget(rail);
    auto* subColumn = new QVBoxLayout();
    subColumn->setSpacing(10);
    for (int s = 0; s < topic.subtopics.size(); ++s) {
        const RevisionSubtopic& sub = topic.subtopics[s];
        // Names of subtopic widgets add the subtopic's index: for subtopic 1 of topic 3 the first
        // pill is "pill_r1_3_1", while the topic's own is "pill_r1_3".
        const QString sp = p + u'_' + QString::number(s);
        auto* subLine = new QHBoxLayout();
        auto* subName = revisionWrapLabel(QStringLiteral("↳ ") + sub.name, 13, 600, QStringLiteral("secondary"), block);
        subName->setObjectName(QStringLiteral("subtopicName_") + sp);
        subLine->addWidget(subName, 1);
        QToolButton* remove = frame::iconButton(QStringLiteral("close"), QStringLiteral("Remove subtopic ") + sub.name,
                                                kCardRed, block, 16);
        remove->setObjectName(QStringLiteral("subtopicRemove_") + sp);
        connect(remove, &QToolButton::clicked, this, [this, position, s] { Q_EMIT subtopicRemoveRequested(position, s); });
        subLine->addWidget(remove);
        subColumn->addLayout(subLine);
        auto* subPills = new QHBoxLayout();
        subPills->setSpacing(6);
        for (const RevisionStagePill::Stage& stage : RevisionStagePill::kStages) {
            const QString key = QString::fromLatin1(stage.key);
            // Subtopic pills are compact, and paintEvent stops before the caption for those, so an
            // empty one is passed.
            auto* pill = new RevisionStagePill(QString::fromLatin1(stage.label), QString(), QColor(stage.color),
                                               *sub.flag(stage.key), true, block);
            pill->setObjectName(QStringLiteral("pill_") + key + u'_' + sp);
            pill->setAccessibleName(QString::fromLatin1(stage.label) + QStringLiteral(", ") + sub.name);
            connect(pill, &QAbstractButton::clicked, this,
                    [this, position, key, s] { Q_EMIT stageToggled(position, key, s); });
            subPills->addWidget(pill, 1);
        }
        subColumn->addLayout(subPills);
    }
    indent->addLayout(subColumn, 1);
    column->addWidget(block);
    return row;
}

void RevisionTrackerCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    revision_paint::paintRoundedBox(p, rect(),
                                    {.inset = 0.5,
                                     .radius = 20,
                                     .border = AppColors::getCardBorder(this),
                                     .penWidth = 1,
                                     .fill = AppColors::getCardSurface(this)});
}

void RevisionTrackerCard::mousePressEvent(QMouseEvent* event) {
    // The press must be accepted here for the release to reach this card; left to QWidget it would
    // be ignored and passed to the parent. The header's geometry is in the card's coordinates, the
    // same as the event's position, because the header is a direct child.
    if (event->button() == Qt::LeftButton && _header && _header->geometry().contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RevisionTrackerCard::mouseReleaseEvent(QMouseEvent* event) {
    // The header opens and closes the card wherever its buttons are not.
    if (event->button() == Qt::LeftButton && _header && _header->geometry().contains(event->position().toPoint())) {
        // The release is tested against the header again, so pressing there and letting go
        // elsewhere does nothing. No member is touched after the signal, as its receiver may
        // replace the card.
        Q_EMIT openToggled();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
