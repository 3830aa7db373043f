// The study journal's reflection form: the day, the mood, energy and productivity, and the three texts.
#include "screens/journal/StudyJournalScreen.h"

#include "core/Fonts.h"
#include "core/Formatting.h"
#include "models/dashboard/RecordText.h"
#include "screens/journal/JournalPageRules.h"
#include "screens/journal/StudyJournalKit.h"
#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace study_journal;

namespace {

// A mood choice, its emoji above its label; the chosen one is tinted with its colour and has a border and a bold
// label of that colour.
class JournalMoodChip : public QPushButton {
public:
    // The button gets no text of its own, since paintEvent draws both the emoji and the label. The
    // accessible name is therefore what tells a screen reader which mood this is.
    JournalMoodChip(const JournalPage::MoodOption& option, QWidget* parent)
        : QPushButton(parent), _emoji(option.emoji), _label(option.label), _color(option.color) {
        setAccessibleName(option.label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(44, 52);
        // An ignored width lets the row's equal stretch decide how wide the chip is, whatever its
        // label's length; the minimum of 44 still holds.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    // The base class is not called, so border, fill, focus mark and text all have to be drawn
    // here. The look depends on isChecked(), which _refreshForm sets.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool chosen = isChecked();
        p.setPen(QPen(chosen ? _color : AppColors::getCardBorder(this), chosen ? 1.5 : 1));
        p.setBrush(chosen ? frame::withAlpha(_color, 0.15) : AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(box, 12, 12);
        if (FocusRing::shown(this)) {
            p.setPen(QPen(frame::withAlpha(kJournalPurple, 0.8), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 9, 9);
        }
        // The emoji comes from the colour emoji font first: a system text font that has the face as an outline
        // would otherwise draw it as a line in the pen's colour.
        QFont emoji = font();
        emoji.setPixelSize(18);
        if (const QString family = Fonts::instance().emojiFamily(); !family.isEmpty())
            emoji.setFamilies(QStringList{family} + emoji.families());
        p.setFont(emoji);
        // Emoji and label share the height in two bands. In a chip 52 high the box runs from 1 to
        // 51, so the emoji's band is 5 to 30 and the label's 26 to 47. The bands overlap by 4, but
        // each text is centred in its own, at 17.5 and 36.5.
        p.drawText(QRectF(box.left(), box.top() + 4, box.width(), box.height() / 2), Qt::AlignCenter, _emoji);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(chosen ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(chosen ? _color : AppColors::getTextSecondary(this));
        p.drawText(QRectF(box.left(), box.center().y(), box.width(), box.height() / 2 - 4), Qt::AlignCenter, _label);
    }

private:
    QString _emoji, _label;
    QColor _color;
};


} // namespace

// Adds a caption and a text box of a fixed number of lines to the given layout and returns the
// box, which the card owns. Both get _formCard as their parent, so that member must be set before
// the first call.
QPlainTextEdit* StudyJournalScreen::_buildFormField(QVBoxLayout* into, const QString& label, const QString& hint,
                                                    int lines, const char* objectName) {
    auto* caption = journalLabel(label, 13, 700, "secondary", _formCard);
    caption->setWordWrap(true);
    into->addWidget(caption);
    auto* edit = new QPlainTextEdit(_formCard);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    // Tab leaves the field, as in every other form.
    edit->setTabChangesFocus(true);
    const int lineHeight = edit->fontMetrics().lineSpacing();
    // The height is measured once, with the font the box has now, plus 22 for what surrounds the
    // text. With a line spacing of 17, three lines give 17 * 3 + 22 = 73. Longer text scrolls
    // inside the box.
    edit->setFixedHeight(lineHeight * lines + 22);
    into->addWidget(edit);
    return edit;
}

// Builds the form's widgets and wires their signals, but leaves the values blank; _refreshForm
// puts them in. It has to run before the first _refreshForm, _populateEntryForSelectedDate or
// _applyWidths, because those use the pointers set here.
QWidget* StudyJournalScreen::_buildReflectionFormCard() {
    auto* card = journalCard("journalFormCard", this);
    // Set at once and not just by the caller, because _buildFormField reads it further down while
    // this method is still running.
    _formCard = card;
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 18);
    col->setSpacing(12);

    auto* dayRow = new QHBoxLayout();
    auto* prev = frame::iconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous Day"),
                                   ThemeColor::TextPrimary, card, 22);
    prev->setObjectName(QStringLiteral("journalPreviousDay"));
    connect(prev, &QToolButton::clicked, this, [this] { changeDay(-1); });
    dayRow->addWidget(prev);
    _dateButton = new QPushButton(card);
    _dateButton->setObjectName(QStringLiteral("journalDateButton"));
    _dateButton->setFlat(true);
    _dateButton->setCursor(Qt::PointingHandCursor);
    _dateButton->setIcon(Icon::icon(QStringLiteral("calendar_today"), 16, kJournalPurple));
    connect(_dateButton, &QPushButton::clicked, this, &StudyJournalScreen::pickCustomDate);
    dayRow->addWidget(_dateButton);
    auto* next = frame::iconButton(QStringLiteral("chevron_right"), QStringLiteral("Next Day"),
                                   ThemeColor::TextPrimary, card, 22);
    next->setObjectName(QStringLiteral("journalNextDay"));
    connect(next, &QToolButton::clicked, this, [this] { changeDay(1); });
    dayRow->addWidget(next);
    dayRow->addStretch(1);
    _jumpToday = new QPushButton(QStringLiteral("Jump to Today"), card);
    _jumpToday->setObjectName(QStringLiteral("journalJumpToday"));
    _jumpToday->setProperty("pill", true);
    _jumpToday->setCursor(Qt::PointingHandCursor);
    connect(_jumpToday, &QPushButton::clicked, this, &StudyJournalScreen::jumpToToday);
    dayRow->addWidget(_jumpToday);
    col->addLayout(dayRow);

    col->addWidget(journalLabel(QStringLiteral("How was your mood & study experience?"), 14, 700, "primary", card));
    auto* moods = new QHBoxLayout();
    moods->setSpacing(8);
    // Chips are appended in the order of moodOptions(), and _refreshForm pairs chip i with option
    // i. Leaving out or reordering chips here would tick the wrong mood there.
    for (const auto& option : JournalPage::moodOptions()) {
        auto* chip = new JournalMoodChip(option, card);
        chip->setObjectName(QStringLiteral("journalMood") + option.label);
        // The chips are announced as radio buttons, but no button group makes them exclusive. A
        // click first toggles the chip itself; setSelectedMood then runs _refreshForm, which sets
        // every chip again. That is also why a click on the chosen mood leaves it chosen.
        frame::setAccessibleRole(chip, QAccessible::RadioButton);
        const QString label = option.label;
        connect(chip, &QPushButton::clicked, this, [this, label] { setSelectedMood(label); });
        moods->addWidget(chip, 1);
        _moodChips.append(chip);
    }
    col->addLayout(moods);

    // The direction is just a starting value: _applyWidths stacks the two boxes when the form is
    // narrow.
    _metrics = new QBoxLayout(QBoxLayout::LeftToRight);
    _metrics->setSpacing(12);
    auto* energyBox = journalCard("journalEnergyBox", card, true);
    auto* energyCol = new QVBoxLayout(energyBox);
    auto* energyHead = new QHBoxLayout();
    energyHead->addWidget(journalLabel(QStringLiteral("Energy Level"), 13, 700, "secondary", energyBox), 1);
    _energyValue = journalLabel(QString(), 13, 800, "primary", energyBox);
    _energyValue->setObjectName(QStringLiteral("journalEnergyValue"));
    energyHead->addWidget(_energyValue);
    energyCol->addLayout(energyHead);
    auto* circles = new QHBoxLayout();
    // Circle number level lands at index level - 1 of _energyButtons, which _refreshForm relies on
    // when it fills the circles up to the level.
    for (int level = 1; level <= 5; ++level) {
        auto* b = new QPushButton(QString::number(level), energyBox);
        b->setObjectName(QStringLiteral("journalEnergy%1").arg(level));
        b->setAccessibleName(QStringLiteral("Energy level %1").arg(level));
        b->setCheckable(true);
        b->setProperty("pill", true);
        b->setProperty("round", true);
        b->setCursor(Qt::PointingHandCursor);
        frame::setAccessibleRole(b, QAccessible::RadioButton);
        // A click toggles this one circle, and the refresh behind setEnergyLevel then corrects the
        // whole row. Clicking 3 while the level is 5 leaves circles 1 to 3 filled.
        connect(b, &QPushButton::clicked, this, [this, level] { setEnergyLevel(level); });
        circles->addWidget(b);
        _energyButtons.append(b);
    }
    circles->addStretch(1);
    energyCol->addLayout(circles);
    _metrics->addWidget(energyBox, 1);

    auto* productivityBox = journalCard("journalProductivityBox", card, true);
    auto* productivityCol = new QVBoxLayout(productivityBox);
    auto* productivityHead = new QHBoxLayout();
    productivityHead->addWidget(journalLabel(QStringLiteral("Productivity Score"), 13, 700, "secondary", productivityBox), 1);
    _productivityValue = journalLabel(QString(), 13, 800, "primary", productivityBox);
    _productivityValue->setObjectName(QStringLiteral("journalProductivityValue"));
    productivityHead->addWidget(_productivityValue);
    productivityCol->addLayout(productivityHead);
    _productivitySlider = new QSlider(Qt::Horizontal, productivityBox);
    _productivitySlider->setObjectName(QStringLiteral("journalProductivitySlider"));
    _productivitySlider->setAccessibleName(QStringLiteral("Productivity Score"));
    // The range comes before the connection below. A new slider stands at 0, so this call moves it
    // to 1 and emits valueChanged; a handler already connected would refresh the form before the
    // save button exists.
    _productivitySlider->setRange(1, 10);
    _productivitySlider->setPageStep(1);
    connect(_productivitySlider, &QSlider::valueChanged, this, [this](int v) {
        // A value equal to the score needs no work. Any other goes through setProductivityScore,
        // so the number beside the caption follows the slider while it is dragged.
        if (v != _productivityScore) setProductivityScore(v);
    });
    productivityCol->addWidget(_productivitySlider);
    _metrics->addWidget(productivityBox, 1);
    col->addLayout(_metrics);

    // Nothing is connected to the three text boxes: what is typed stays in the widgets until
    // _saveEntry reads it. _populateEntryForSelectedDate is what fills or empties them when a day
    // is shown.
    _learned = _buildFormField(col, QStringLiteral("What did you learn / accomplish today?"),
                               QStringLiteral("Key topics, concepts mastered, speed drill numbers, formulas practiced..."),
                               3, "journalLearned");
    _wentWell = _buildFormField(col, QStringLiteral("What went well? (Wins & Gratitude)"),
                                QStringLiteral("High focus periods, difficult questions solved, good momentum..."), 2,
                                "journalWentWell");
    _toImprove = _buildFormField(col, QStringLiteral("What could be improved tomorrow?"),
                                 QStringLiteral("Distractions avoided, speed in calculation, weak topics to revise..."),
                                 2, "journalToImprove");

    // The label stays empty here because it depends on whether the day has an entry, which
    // _refreshForm looks up.
    _saveButton = new BusyButton(QString(), card);
    _saveButton->setObjectName(QStringLiteral("journalSave"));
    _saveButton->setFill(kJournalPurple);
    _saveButton->setTextColor(Qt::white);
    connect(_saveButton, &QAbstractButton::clicked, this, &StudyJournalScreen::saveEntry);
    col->addWidget(_saveButton);
    return card;
}

// Copies the screen's members into the widgets, one way. The three text boxes are left out on
// purpose: this runs on every mood, energy or score change, and rewriting them would lose unsaved
// typing and the cursor's place.
void StudyJournalScreen::_refreshForm() {
    const QString dateText = formatting::formatDate(_selectedDate, QStringLiteral("EEEE, MMMM d, y"));
    _dateButton->setText(dateText);
    _dateButton->setAccessibleName(dateText);
    _dateButton->setToolTip(QStringLiteral("Pick a date"));
    // Day keys are compared and not the date-times, as the selected day may carry midnight or
    // another time of day and would then differ from now.
    _jumpToday->setVisible(record::dayKey(_selectedDate) != record::dayKey(journalNow()));
    const auto& options = JournalPage::moodOptions();
    for (int i = 0; i < _moodChips.size(); ++i) {
        const bool chosen = JournalPage::isMoodChosen(_selectedMood, options[i]);
        // setChecked does not emit clicked, so this cannot lead back into setSelectedMood.
        _moodChips[i]->setChecked(chosen);
        frame::setAccessibleSelected(_moodChips[i], chosen);
    }
    _energyValue->setText(QString::number(_energyLevel) + QStringLiteral(" / 5"));
    for (int i = 0; i < _energyButtons.size(); ++i) {
        QPushButton* circle = _energyButtons[i];
        // The index starts at 0 and the level at 1: level 3 fills indexes 0, 1 and 2, which are
        // the circles 1, 2 and 3.
        const bool filled = i < _energyLevel;
        circle->setChecked(filled);
        // The fill is the style sheet's, matched on this property when the circle is polished.
        if (circle->property("energyFilled").toBool() == filled) continue;
        // Changing a property does not make Qt match the style sheet again, hence the unpolish and
        // polish. A new circle has no such property yet, which reads as false, so an unfilled one
        // is rightly skipped.
        circle->setProperty("energyFilled", filled);
        circle->style()->unpolish(circle);
        circle->style()->polish(circle);
    }
    _productivityValue->setText(QString::number(_productivityScore) + QStringLiteral(" / 10"));
    {
        // Without the blocker the slider could write back into the score. A stored score of 0
        // would be clamped to 1, and the handler, seeing 1 differ from 0, would call
        // setProductivityScore and so this method again.
        const QSignalBlocker block(_productivitySlider);
        _productivitySlider->setValue(_productivityScore);
    }
    // _saveEntry puts the entry into the map before it waits for the service, so the button
    // already reads as an update while the first save is still running.
    const bool hasEntry = _entriesByDate.contains(record::dayKey(_selectedDate));
    _saveButton->setBusy(_isSaving);
    _saveButton->setLabel(hasEntry ? QStringLiteral("Update Reflection") : QStringLiteral("Save Today's Reflection"));
    _saveButton->setAccessibleName(_saveButton->label());
    _saveButton->setLeadingIcon(hasEntry ? QStringLiteral("save") : QStringLiteral("add"));
}
