#include "screens/history/SessionHistoryCards.h"

#include "screens/habits/HabitsText.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QHash>
#include <QPixmapCache>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

bool historyCopiesBoxes(const QPainter& p);

QFont fontOf(int pixelSize, int weight, const QFont& base) {
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// An emoji drawn once at a size into a kept picture. A colour emoji is a compressed bitmap that the font engine
// decodes again each time a text holding it is measured or shaped, and a layout pass measures each label many
// times: a page of cards spent most of its first paint decoding the same few emoji.
QPixmap historyEmojiPixmap(const QString& emoji, const QFont& base, int size, qreal dpr) {
    const QString key = QStringLiteral("strivora-history-emoji:%1:%2:%3").arg(emoji).arg(size).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QPixmap pm(QSize(qCeil(size * dpr), qCeil(size * dpr)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QFont f = base;
        f.setPixelSize(qMax(1, int(size * 0.82)));
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, emoji);
    }
    QPixmapCache::insert(key, pm);
    return pm;
}

// A plain label whose text starts with an emoji ("😄 Great", or the emoji alone): it keeps its text for reading
// and for the accessibility bus, but measures and draws the emoji as a kept picture (see historyEmojiPixmap).
class EmojiLeadLabel final : public QLabel {
public:
    EmojiLeadLabel(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent)
        : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
        QFont f = font();
        f.setPixelSize(pixelSize);
        f.setWeight(QFont::Weight(weight));
        setFont(f);
        setProperty("textRole", role);
        const qsizetype space = text.indexOf(u' ');
        _emoji = space < 0 ? text : text.left(space);
        _rest = space < 0 ? QString() : text.mid(space + 1);
    }

    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const int rest = _rest.isEmpty() ? 0 : fm.horizontalAdvance(u' ') + fm.horizontalAdvance(_rest);
        const QMargins m = contentsMargins();
        return {emojiSize() + rest + m.left() + m.right(), qMax(fm.height(), emojiSize()) + m.top() + m.bottom()};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect box = contentsRect();
        const QFontMetrics fm(font());
        const int size = emojiSize();
        const int rest = _rest.isEmpty() ? 0 : fm.horizontalAdvance(u' ') + fm.horizontalAdvance(_rest);
        int x = box.left();
        if (alignment() & Qt::AlignHCenter) x += (box.width() - size - rest) / 2;
        else if (alignment() & Qt::AlignRight) x = box.right() + 1 - size - rest;
        p.drawPixmap(QPoint(x, box.top() + (box.height() - size) / 2),
                     historyEmojiPixmap(_emoji, font(), size, devicePixelRatioF()));
        if (_rest.isEmpty()) return;
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(QRect(x + size, box.top(), box.right() + 1 - x - size, box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QLatin1Char(' ') + _rest);
    }

private:
    [[nodiscard]] int emojiSize() const { return qRound(QFontInfo(font()).pixelSize() * 1.15); }

    QString _emoji;
    QString _rest;
};

// A tinted capsule holding one line of text; withEmoji: the text starts with an emoji.
QFrame* chip(const QString& text, const QString& tone, QWidget* parent, bool withEmoji = false) {
    auto* frame = new QFrame(parent);
    frame->setProperty("pill", tone);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 2, 8, 2);
    QLabel* label = withEmoji ? new EmojiLeadLabel(text, 11, 700, QStringLiteral("secondary"), frame)
                              : habits_text::label(text, 11, 700, QStringLiteral("secondary"), frame);
    label->setProperty("textRole", QVariant()); // the pill's rule colours it
    row->addWidget(label);
    frame->setAccessibleName(text);
    return frame;
}

// The chip's tint follows the mood label's order of tests: good moods green, okay amber, bad ones red.
QString moodTone(const QString& mood) {
    const QString m = mood.toUpper();
    if (m.contains(QStringLiteral("GREAT")) || m.contains(QStringLiteral("GOOD")))
        return QStringLiteral("success");
    if (m.contains(QStringLiteral("OKAY"))) return QStringLiteral("warning");
    if (m.contains(QStringLiteral("BAD")) || m.contains(QStringLiteral("TERRIBLE")))
        return QStringLiteral("error");
    return QStringLiteral("neutral");
}

// A square holding an emoji on the lighter card fill.
class EmojiBox final : public QWidget {
public:
    EmojiBox(const QString& emoji, QWidget* parent) : QWidget(parent) {
        setFixedSize(44, 44);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new EmojiLeadLabel(emoji, 20, 400, QStringLiteral("primary"), this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// A subject's line: the subject at the left, its time at the right in its colour, and a thin bar of its
// share.
class DistributionLine final : public QWidget {
public:
    DistributionLine(const SubjectMinutes& entry, qint64 totalMinutes, QWidget* parent)
        : QWidget(parent), _subject(entry.subject), _time(SessionHistoryFigures::minutesText(entry.minutes)),
          _color(SessionHistoryFigures::subjectColor(entry.subject)),
          _share(totalMinutes > 0 ? double(entry.minutes) / double(totalMinutes) : 0.0) {
        setObjectName(QStringLiteral("historyDistributionLine"));
        setFont(fontOf(13, 600, font()));
        setFixedHeight(QFontMetrics(font()).height() + 14);
        setAccessibleName(text());
        frame::setAccessibleRole(this, QAccessible::StaticText);
    }
    [[nodiscard]] QString text() const { return _subject + QStringLiteral(": ") + _time; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor text = AppColors::getTextPrimary(this), track = AppColors::getProgressTrack(this);
        if (width() <= 0 || height() <= 0 || !historyCopiesBoxes(p)) {
            draw(p, text, track);
            return;
        }
        // The line is the same on every visit while its subject's time stays: laying out, shaping and filling it
        // again on every paint cost more than copying it from a picture kept per look and size.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const quint32 numbers[] = {quint32(width()),  quint32(height()), _color.rgba(),
                                   text.rgba(),       track.rgba(),      quint32(qRound(dpr * 100)),
                                   quint32(qRound(_share * 1e6)), quint32(CachedHintLabel::fontGeneration())};
        QString key = QStringLiteral("strivora-history-line") + _subject + QChar(0) + _time + QChar(0) +
                      CachedHintLabel::fontKey(font());
        key += QString(reinterpret_cast<const QChar*>(numbers), qsizetype(std::size(numbers) * 2));
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            picture = QPixmap(size() * int(dpr));
            picture.setDevicePixelRatio(dpr);
            picture.fill(Qt::transparent);
            QPainter q(&picture);
            draw(q, text, track);
            q.end();
            QPixmapCache::insert(key, picture);
        }
        p.drawPixmap(0, 0, picture);
    }

private:
    void draw(QPainter& p, const QColor& text, const QColor& track) const {
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics fm(font());
        const int timeWidth = fm.horizontalAdvance(_time);
        const QRect textRow(0, 0, width(), fm.height());
        p.setFont(font());
        p.setPen(_color);
        p.drawText(textRow, Qt::AlignRight | Qt::AlignVCenter, _time);
        p.setPen(text);
        const int room = qMax(0, width() - timeWidth - 12);
        p.drawText(QRect(0, 0, room, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(_subject, Qt::ElideRight, room));
        const QRectF bar(0, fm.height() + 6, width(), 5);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(bar, 2.5, 2.5);
        if (_share > 0) {
            p.setBrush(_color);
            p.drawRoundedRect(QRectF(bar.x(), bar.y(), bar.width() * qMin(1.0, _share), bar.height()), 2.5, 2.5);
        }
    }

    QString _subject;
    QString _time;
    QColor _color;
    double _share;
};

QLabel* iconLabel(const QString& icon, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setPixmap(Icon::pixmap(icon, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

// The notes of a session: wrapped and selectable, so QLabel lays them out as a document, and twice for each
// measure (at the width asked about, then back at its own). A layout pass asks each notes label for its hints and
// heights many times, and the same notes come back on every visit of the page: each measure is kept per text and
// look for the whole program.
class HistoryNotesLabel final : public QLabel {
public:
    using QLabel::QLabel;

    [[nodiscard]] QSize sizeHint() const override { return measured(hintsWidth).preferred; }
    [[nodiscard]] QSize minimumSizeHint() const override { return measured(hintsWidth).least; }
    [[nodiscard]] int heightForWidth(int width) const override { return measured(width).height; }

private:
    struct Measures {
        QSize preferred;
        QSize least;
        int height = 0;
    };

    // Stands for the hints among the widths.
    static constexpr int hintsWidth = std::numeric_limits<int>::min();

    [[nodiscard]] Measures measured(int width) const {
        ensurePolished(); // a style sheet may still change the font or the margins
        const QString key = CachedHintLabel::measureKey(*this, {width, int(textFormat()), int(textInteractionFlags())});
        static QHash<QString, Measures> kept;
        if (const auto found = kept.constFind(key); found != kept.cend()) return *found;
        if (kept.size() > 4000) kept.clear();
        Measures out;
        if (width == hintsWidth) {
            out.least = QLabel::minimumSizeHint();
            out.preferred = QLabel::sizeHint();
        } else {
            out.height = QLabel::heightForWidth(width);
        }
        kept.insert(key, out);
        return out;
    }
};

// The notes' panel: the lighter card fill in the card border.
class HistoryNotesBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { history_cards::paintBox(this, 12, AppColors::getCardSurfaceLight(this)); }
};

// A copy is as sharp as the box painted directly only when the painter draws one to one (a whole pixel ratio, no
// scaling but that ratio).
bool historyCopiesBoxes(const QPainter& p) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (dpr != std::floor(dpr)) return false;
    const QTransform t = p.deviceTransform();
    return t.type() <= QTransform::TxTranslate ||
           (t.type() == QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) && qFuzzyCompare(t.m22(), dpr));
}

void historyDrawBox(QPainter& p, const QRectF& box, int radius, const QColor& border, const QColor& fill) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

namespace history_cards {

void paintBox(QWidget* w, int radius) {
    paintBox(w, radius, AppColors::getCardSurface(w));
}

void paintBox(QWidget* w, int radius, const QColor& fill) {
    QPainter p(w);
    const QColor border = AppColors::getCardBorder(w);
    // The corners reach this far in from each side; between them a box's edges are the same from end to end, and
    // its middle is its fill. The picture holds the corners and a run of each edge, copied along the edges as they
    // are (a stretched copy goes through the toolkit's slow scaling path).
    const int corner = radius + 2;
    static constexpr int run = 64;
    const int side = 2 * corner + run;
    const int width = w->width(), height = w->height();
    if (width <= 2 * corner || height <= 2 * corner || !historyCopiesBoxes(p)) {
        historyDrawBox(p, QRectF(w->rect()), radius, border, fill);
        return;
    }
    // A large antialiased shape goes through the span filler, which costs far more than a copy and hands the spans
    // of each big shape to a helper thread: the box is drawn once per look, small, and copied out to the size.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("strivora-history-box:%1:%2:%3@%4")
                            .arg(radius)
                            .arg(border.rgba(), 0, 16)
                            .arg(fill.rgba(), 0, 16)
                            .arg(dpr);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(QSize(side, side) * int(dpr));
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter q(&picture);
        historyDrawBox(q, QRectF(0, 0, side, side), radius, border, fill);
        q.end();
        QPixmapCache::insert(key, picture);
    }
    const int d = int(dpr);
    const int runX = width - 2 * corner, runY = height - 2 * corner;
    const auto copy = [&](int x, int y, int w2, int h2, int fromX, int fromY) {
        p.drawPixmap(QRect(x, y, w2, h2), picture, QRect(fromX * d, fromY * d, w2 * d, h2 * d));
    };
    const int far = side - corner; // where the far corners start in the picture
    copy(0, 0, corner, corner, 0, 0);
    copy(width - corner, 0, corner, corner, far, 0);
    copy(0, height - corner, corner, corner, 0, far);
    copy(width - corner, height - corner, corner, corner, far, far);
    for (int at = corner; at < width - corner; at += run) {
        const int length = std::min(run, width - corner - at);
        copy(at, 0, length, corner, corner, 0);
        copy(at, height - corner, length, corner, corner, far);
    }
    for (int at = corner; at < height - corner; at += run) {
        const int length = std::min(run, height - corner - at);
        copy(0, at, corner, length, 0, corner);
        copy(width - corner, at, corner, length, far, corner);
    }
    p.fillRect(QRect(corner, corner, runX, runY), fill);
}

} // namespace history_cards

// ---- ElidedText ----

ElidedText::ElidedText(const QString& text, int pixelSize, int weight, QWidget* parent) : QWidget(parent) {
    setFont(fontOf(pixelSize, weight, font()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    frame::setAccessibleRole(this, QAccessible::StaticText);
    setText(text);
}

void ElidedText::setText(const QString& text) {
    if (text == _text && !accessibleName().isEmpty()) return;
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedText::setColor(const QColor& color) {
    _color = color;
    update();
}

QSize ElidedText::sizeHint() const {
    // A layout pass asks for the hint many times, and a page of cards shows the same few titles and figures on
    // every visit: each text's width is measured once per font for the whole program.
    static QHash<QString, int> widths;
    QString key = CachedHintLabel::fontKey(font());
    key += QChar(0);
    key += QString::number(CachedHintLabel::fontGeneration());
    key += QChar(0);
    key += _text;
    auto width = widths.constFind(key);
    if (width == widths.cend()) {
        if (widths.size() > 4000) widths.clear();
        width = widths.insert(key, QFontMetrics(font()).horizontalAdvance(_text));
    }
    return {*width + 2, QFontMetrics(font()).height()};
}

QSize ElidedText::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("…")) + 2, fm.height()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor color = _color.isValid() ? _color : AppColors::getTextPrimary(this);
    const auto draw = [&](QPainter& q) {
        q.setFont(font());
        q.setPen(color);
        const QFontMetrics fm(font());
        q.drawText(QRect(QPoint(0, 0), size()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(_text, Qt::ElideRight, width()));
    };
    if (_text.isEmpty() || width() <= 0 || height() <= 0 || !historyCopiesBoxes(p)) {
        draw(p);
        return;
    }
    // Cutting, laying out and shaping the text again on every paint cost more than the rest of a card: it is drawn
    // once per text, look and size into a picture kept in the program's pixmap cache, and copied.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const quint32 numbers[] = {quint32(width()), quint32(height()), color.rgba(), quint32(qRound(dpr * 100)),
                               quint32(CachedHintLabel::fontGeneration())};
    QString key = QStringLiteral("strivora-history-text") + _text + QChar(0) + CachedHintLabel::fontKey(font());
    key += QString(reinterpret_cast<const QChar*>(numbers), qsizetype(std::size(numbers) * 2));
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(QSize(width(), height()) * int(dpr));
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter q(&picture);
        draw(q);
        q.end();
        QPixmapCache::insert(key, picture);
    }
    p.drawPixmap(0, 0, picture);
}

// ---- HistoryFigureTile ----

HistoryFigureTile::HistoryFigureTile(const QString& icon, const QColor& color, const QString& label,
                                     QWidget* parent)
    : QWidget(parent), _label(label) {
    setObjectName(QStringLiteral("historyFigure"));
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    column->addWidget(iconLabel(icon, 20, color, this));
    _value = new ElidedText(QString(), 18, 800, this);
    _value->setObjectName(QStringLiteral("historyFigureValue"));
    column->addWidget(_value);
    auto* caption = habits_text::label(label, 12, 600, QStringLiteral("muted"), this);
    caption->setObjectName(QStringLiteral("historyFigureLabel"));
    caption->setMinimumWidth(0);
    column->addWidget(caption);
    frame::setAccessibleRole(this, QAccessible::Grouping);
    setAccessibleName(label);
}

void HistoryFigureTile::setValue(const QString& value) {
    _value->setText(value);
    setAccessibleDescription(value);
}

QString HistoryFigureTile::value() const {
    return _value->text();
}

void HistoryFigureTile::paintEvent(QPaintEvent*) {
    history_cards::paintBox(this, 16);
}

// ---- SessionHistoryCard ----

SessionHistoryCard::SessionHistoryCard(const SessionHistoryRow& row, QWidget* parent)
    : QWidget(parent), _row(row) {
    setObjectName(QStringLiteral("sessionHistoryCard"));
    setProperty("sessionId", row.id);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    frame::setAccessibleRole(this, QAccessible::ListItem);
    setAccessibleName(row.subject);
    const QString length = SessionHistoryFigures::durationText(row.durationSeconds);
    QStringList about{row.mode, length};
    if (!row.mood.isEmpty()) about << SessionHistoryFigures::moodLabel(row.mood);
    const QString timestamp = SessionHistoryFigures::timestampText(row.completedAt);
    if (!timestamp.isEmpty()) about << timestamp;
    setAccessibleDescription(about.join(QStringLiteral(", ")));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 10, 12);
    column->setSpacing(10);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    top->addWidget(new EmojiBox(SessionHistoryFigures::modeEmoji(row.mode), this), 0, Qt::AlignTop);

    auto* middle = new QVBoxLayout();
    middle->setSpacing(6);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto* title = new ElidedText(row.subject, 15, 700, this);
    title->setObjectName(QStringLiteral("sessionHistoryTitle"));
    titleRow->addWidget(title, 1);
    auto* mode = chip(row.mode, QStringLiteral("accent"), this);
    mode->setObjectName(QStringLiteral("sessionHistoryMode"));
    titleRow->addWidget(mode);
    if (!row.mood.isEmpty()) {
        auto* mood = chip(SessionHistoryFigures::moodLabel(row.mood), moodTone(row.mood), this,
                          SessionHistoryFigures::moodLabel(row.mood) != row.mood);
        mood->setObjectName(QStringLiteral("sessionHistoryMood"));
        titleRow->addWidget(mood);
    }
    if (!row.notes.isEmpty()) {
        auto* notesIcon = iconLabel(QStringLiteral("sticky_note_2"), 16, QColor(AppColors::Shade::slate500), this);
        notesIcon->setObjectName(QStringLiteral("sessionHistoryNotesIcon"));
        notesIcon->setAccessibleName(QStringLiteral("Has notes"));
        titleRow->addWidget(notesIcon);
    }
    middle->addLayout(titleRow);
    auto* time = habits_text::label(timestamp, 12, 500, QStringLiteral("muted"), this);
    time->setObjectName(QStringLiteral("sessionHistoryTime"));
    middle->addWidget(time);
    top->addLayout(middle, 1);

    auto* duration = habits_text::label(length, 15, 800, QStringLiteral("accent"), this);
    duration->setObjectName(QStringLiteral("sessionHistoryDuration"));
    top->addWidget(duration, 0, Qt::AlignVCenter);
    _delete = new QToolButton(this);
    _delete->setObjectName(QStringLiteral("sessionHistoryDelete"));
    _delete->setProperty("buttonStyle", QStringLiteral("icon"));
    _delete->setAccessibleName(QStringLiteral("Delete session"));
    _delete->setToolTip(QStringLiteral("Delete session"));
    _delete->setCursor(Qt::PointingHandCursor);
    _delete->setIcon(Icon::icon(QStringLiteral("delete_outline"), 20, AppColors::error()));
    _delete->setIconSize(QSize(20, 20));
    connect(_delete, &QToolButton::clicked, this, &SessionHistoryCard::deleteRequested);
    top->addWidget(_delete, 0, Qt::AlignVCenter);
    column->addLayout(top);

    if (!row.notes.isEmpty()) {
        auto* box = new HistoryNotesBox(this);
        box->setObjectName(QStringLiteral("sessionHistoryNotesBox"));
        auto* notesColumn = new QVBoxLayout(box);
        notesColumn->setContentsMargins(12, 10, 12, 10);
        notesColumn->setSpacing(4);
        notesColumn->addWidget(habits_text::label(QStringLiteral("Notes / What you worked on:"), 11, 700,
                                            QStringLiteral("muted"), box));
        // Wrapped and selectable, so laid out as a document: each width it is asked about is laid out once.
        auto* notes = new HistoryNotesLabel(box);
        frame::dressLabel(notes, row.notes, 13, 500, QStringLiteral("secondary"));
        notes->setObjectName(QStringLiteral("sessionHistoryNotes"));
        notes->setWordWrap(true);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notesColumn->addWidget(notes);
        column->addWidget(box);
    }
}

void SessionHistoryCard::paintEvent(QPaintEvent*) {
    history_cards::paintBox(this, 16);
}

// ---- HistoryDistributionCard ----

HistoryDistributionCard::HistoryDistributionCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyDistributionCard"));
    frame::setAccessibleRole(this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("Focus Distribution"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(iconLabel(QStringLiteral("pie_chart"), 20, QColor(AppColors::Shade::violet500), this));
    heading->addWidget(
        habits_text::label(QStringLiteral("Focus Distribution"), 16, 800, QStringLiteral("primary"), this), 1);
    column->addLayout(heading);
    _lines = new QWidget(this);
    _linesLayout = new QVBoxLayout(_lines);
    _linesLayout->setContentsMargins(0, 0, 0, 0);
    _linesLayout->setSpacing(10);
    column->addWidget(_lines);
    auto* divider = new QFrame(this);
    divider->setProperty("divider", true);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto* moodHeading = new QHBoxLayout();
    moodHeading->setSpacing(8);
    moodHeading->addWidget(new EmojiLeadLabel(QStringLiteral("🔥"), 16, 400, QStringLiteral("primary"), this));
    moodHeading->addWidget(
        habits_text::label(QStringLiteral("Mood & Focus State"), 15, 800, QStringLiteral("primary"), this), 1);
    column->addLayout(moodHeading);
    _mood = habits_text::label(QString(), 13, 500, QStringLiteral("secondary"), this);
    _mood->setObjectName(QStringLiteral("historyMoodText"));
    _mood->setWordWrap(true);
    column->addWidget(_mood);
    setRows({});
}

void HistoryDistributionCard::setRows(const QList<SessionHistoryRow>& rows) {
    // Nothing here emits while it is replaced, so the old lines can go at once.
    while (QLayoutItem* item = _linesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<SubjectMinutes> subjects = SessionHistoryFigures::distribution(rows);
    if (rows.isEmpty()) {
        auto* none = habits_text::label(QStringLiteral("No session distribution data logged yet."), 13, 500,
                                  QStringLiteral("muted"), _lines);
        none->setObjectName(QStringLiteral("historyDistributionEmpty"));
        none->setWordWrap(true);
        _linesLayout->addWidget(none);
    } else {
        qint64 total = 0;
        for (const SubjectMinutes& s : subjects)
            total += s.minutes;
        for (qsizetype i = 0; i < subjects.size() && i < maxLines; ++i)
            _linesLayout->addWidget(new DistributionLine(subjects[i], total, _lines));
    }
    _mood->setText(SessionHistoryFigures::moodSummaryText(rows));
}

QStringList HistoryDistributionCard::lineTexts() const {
    QStringList out;
    for (int i = 0; i < _linesLayout->count(); ++i)
        if (auto* line = dynamic_cast<DistributionLine*>(_linesLayout->itemAt(i)->widget()))
            out << line->text();
    return out;
}

QString HistoryDistributionCard::moodText() const {
    return _mood->text();
}

void HistoryDistributionCard::paintEvent(QPaintEvent*) {
    history_cards::paintBox(this, 20);
}
