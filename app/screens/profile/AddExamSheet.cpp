/*
 * Builds the sheet's fixed parts once and refills its list whenever the search text, the presets
 * or the chosen exams change. All three changes end in rebuild, which asks ExamChoices what to
 * offer for the current state and creates the rows anew. A click on a preset row or on the custom
 * row goes to choose, which closes the sheet and then calls the callback.
 */
#include "screens/profile/AddExamSheet.h"

#include "models/profile/ExamChoices.h"
#include "screens/profile/ProfileWidgets.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/form/IconInputBox.h"
#include "widgets/navigation/ScrollPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The content has this height however many rows match, so the sheet does not jump while the user
// types; the list scrolls inside it.
constexpr int kSheetHeight = 480;

// One preset row: a school icon, the name and a plus icon; the whole row is the button.
class PresetRow final : public QPushButton {
public:
    PresetRow(const QString& name, QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("addExamPreset"));
        setProperty("presetRow", true);
        // The name is shown by a child label and the button's own text stays empty, so a screen
        // reader needs it set here.
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        // QPushButton takes its size hint from its own text and icon, which are empty here, and
        // not from the layout inside it; without a minimum the row could be too low for its
        // labels.
        setMinimumHeight(46);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(12);
        auto* school = new IconLabel(QStringLiteral("school"), 20, this);
        school->setColor(AppColors::skyBlue());
        row->addWidget(school);
        auto* text = profile_ui::label(QStringLiteral("addExamPresetName"), name, 14, 600,
                                       QStringLiteral("primary"), this);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text, 1);
        auto* plus = new IconLabel(QStringLiteral("add"), 20, this);
        plus->setColor(AppColors::skyBlue());
        row->addWidget(plus);
        // The icons, like the label above, let mouse events through to the button, so a click on
        // them counts as a click on the row.
        for (QWidget* w : {static_cast<QWidget*>(school), static_cast<QWidget*>(plus)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

} // namespace

AddExamSheet::AddExamSheet(QStringList presets, QStringList chosen, bool loadingPresets,
                           std::function<void(QString)> onAdd, QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent), _presets(std::move(presets)), _chosen(std::move(chosen)),
      _loading(loadingPresets), _onAdd(std::move(onAdd)) {
    setObjectName(QStringLiteral("addExamSheet"));
    setAccessibleName(QStringLiteral("Add Target Exam"));
    setCardWidthLimit(560);
    QWidget* content = scrollPage()->column();
    content->setFixedHeight(kSheetHeight);
    QVBoxLayout* column = body();
    column->setContentsMargins(24, 12, 24, 16);
    column->setSpacing(0);

    auto* handleBar = new QFrame(content);
    handleBar->setProperty("sheetHandle", true);
    handleBar->setFixedSize(44, 5);
    column->addWidget(handleBar, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(profile_ui::label(QStringLiteral("addExamTitle"), QStringLiteral("Add Target Exam"), 18,
                                        800, QStringLiteral("primary"), content));
    column->addSpacing(4);
    auto* hint = profile_ui::label(
        QStringLiteral("addExamHint"),
        QStringLiteral("Choose from active competitive exam presets or enter a custom name."), 13, 500,
        QStringLiteral("secondary"), content);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(14);

    _search = new QLineEdit();
    _search->setObjectName(QStringLiteral("addExamSearch"));
    _search->setProperty("bare", true);
    _search->setFont(AppTheme::font(14, 500));
    _search->setPlaceholderText(QStringLiteral("Search or type exam name (e.g. SSC CGL)..."));
    auto* searchBox = new IconInputBox(QStringLiteral("addExamSearchBox"), QString(),
                                       QStringLiteral("search"), _search, content);
    _search->setAccessibleName(QStringLiteral("Search or type exam name"));
    // The box gets an empty label text, so a label it may have is hidden.
    if (searchBox->label()) searchBox->label()->hide();
    column->addWidget(searchBox);
    // textChanged also fires when code sets the text, so the list follows that too. The slot uses
    // _listLayout, which is created further down: the text must not be changed before then.
    connect(_search, &QLineEdit::textChanged, this, &AddExamSheet::rebuild);
    column->addSpacing(8);

    _customRow = new QPushButton(content);
    _customRow->setObjectName(QStringLiteral("addExamCustom"));
    _customRow->setProperty("buttonStyle", QStringLiteral("link"));
    _customRow->setFont(AppTheme::font(14, 700));
    _customRow->setIcon(Icon::icon(QStringLiteral("add_circle"), 18, AppColors::skyBlue()));
    _customRow->setCursor(Qt::PointingHandCursor);
    // The name is read from the field at the moment of the click, without outer spaces, and not
    // from the row's text, which is whatever customRowText returned for display.
    connect(_customRow, &QPushButton::clicked, this, [this] { choose(_search->text().trimmed()); });
    column->addWidget(_customRow);
    column->addSpacing(8);

    auto* scroller = new QScrollArea(content);
    scroller->setObjectName(QStringLiteral("addExamScroll"));
    scroller->setProperty("frameScroll", true);
    scroller->setProperty("slimScrollBars", true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget();
    _list->setObjectName(QStringLiteral("addExamList"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    // The scroll area takes ownership of the list here, which is why it was created without a
    // parent.
    scroller->setWidget(_list);
    column->addWidget(scroller, 1);

    setInitialFocus(_search);
    setClosesWithFrame(true); // the signed-in frame's data: it goes when the session ends
    // Comes last because it needs the search field, the custom row and the list layout to exist.
    rebuild();
}

// The search text is kept, so presets that arrive while the user is typing are filtered at once.
// With loading true the spinner is shown even if presets are passed.
void AddExamSheet::setPresets(const QStringList& presets, bool loading) {
    _presets = presets;
    _loading = loading;
    rebuild();
}

void AddExamSheet::setChosen(const QStringList& chosen) {
    _chosen = chosen;
    rebuild();
}

void AddExamSheet::choose(const QString& name) {
    // Copied before closing, so that the call below does not depend on the sheet's member after
    // close(). An empty function is skipped, since calling one is an error.
    const std::function<void(QString)> onAdd = _onAdd;
    close();
    if (onAdd) onAdd(name);
}

void AddExamSheet::rebuild() {
    const QString search = _search->text();
    // No value means there is no custom name to offer: the row is hidden and its text cleared.
    const std::optional<QString> custom = ExamChoices::customRowText(_presets, _chosen, search);
    _customRow->setVisible(custom.has_value());
    _customRow->setText(custom.value_or(QString()));
    _customRow->setAccessibleName(custom.value_or(QString()));

    // Taking an item out of the layout leaves its widget a child of the list, so the widget is
    // hidden at once and deleted later. The delay matters because a rebuild can run inside a row's
    // own clicked signal, when onAdd leads to setChosen. Spacing and stretch items have no widget
    // and are just deleted.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _offered = ExamChoices::offeredPresets(_presets, _chosen, search);
    if (_loading) {
        auto* spinner = new QProgressBar(_list);
        spinner->setObjectName(QStringLiteral("addExamLoading"));
        // An equal minimum and maximum of 0 makes QProgressBar show a busy indicator instead of a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 4);
        spinner->setAccessibleName(QStringLiteral("Loading presets"));
        _listLayout->addSpacing(24);
        _listLayout->addWidget(spinner, 0, Qt::AlignHCenter);
        // Keeps offeredNames in step with the screen, where no preset is shown during loading.
        _offered.clear();
    } else if (!_offered.isEmpty()) {
        for (int i = 0; i < _offered.size(); ++i) {
            // Dividers go between rows, not before the first: three names give three rows and two
            // dividers.
            if (i > 0) _listLayout->addWidget(profile_ui::divider(_list));
            const QString name = _offered.at(i);
            auto* row = new PresetRow(name, _list);
            // The name is captured by value, because the next rebuild replaces _offered.
            connect(row, &QPushButton::clicked, this, [this, name] { choose(name); });
            _listLayout->addWidget(row);
        }
    } else {
        auto* empty = profile_ui::label(QStringLiteral("addExamEmpty"), ExamChoices::emptyListText(search),
                                        13, 500, QStringLiteral("muted"), _list);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        _listLayout->addSpacing(24);
        _listLayout->addWidget(empty);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
    // list.
    _listLayout->addStretch(1);
}
