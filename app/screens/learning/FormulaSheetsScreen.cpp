/*
 * Lists formulas as cards, narrowed by a subject chip and a search text. Loading puts a first
 * batch from the store on screen, reads the remaining stored records from the event loop, and
 * replaces everything if the refresh brings a list. A pending flag decides between those last two,
 * so stored records are never appended to a refreshed list. Each change of subject, search or data
 * filters the full list into a shown list, from which the card list asks for its widgets by index.
 */
#include "screens/learning/FormulaSheetsScreen.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "screens/learning/LearningParts.h"
#include "screens/learning/SubjectCardList.h"
#include "services/learning/ContentLoader.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Stored sheets read before the page's first paint: more than a tall window shows.
constexpr qsizetype kFormulasFirstRead = 16;
} // namespace

// Upper case is required, as filtered() compares these with an upper-cased subject.
// selectSubject() accepts nothing outside this list.
const QStringList& FormulaSheetsScreen::subjects() {
    static const QStringList list = {QStringLiteral("ALL"),      QStringLiteral("ALGEBRA"),
                                     QStringLiteral("TRIGONOMETRY"), QStringLiteral("GEOMETRY"),
                                     QStringLiteral("ARITHMETIC"), QStringLiteral("MENSURATION")};
    return list;
}

// One formula for each subject chip, so none of them is empty when the samples are in use. Where
// the last value is nullopt, the card is built without its example box.
QList<FormulaItem> FormulaSheetsScreen::samples() {
    return {
        {QStringLiteral("1"), QStringLiteral("Compound Interest when compounded half-yearly"),
         QStringLiteral("A = P [1 + (R / 200)]^(2T)"), QStringLiteral("ARITHMETIC"),
         QStringLiteral("Rate becomes R/2 and Time period becomes 2T."),
         QStringLiteral("P = ₹10,000, R = 10%, T = 1 yr => A = 10000(1 + 10/200)^2 = ₹11,025.")},
        {QStringLiteral("2"), QStringLiteral("Sum and Difference of Cubes"),
         QStringLiteral("a³ + b³ = (a + b)(a² - ab + b²)\na³ - b³ = (a - b)(a² + ab + b²)"), QStringLiteral("ALGEBRA"),
         QStringLiteral("High-frequency identity in SSC CGL & CHSL algebra questions."), std::nullopt},
        {QStringLiteral("3"), QStringLiteral("Area of Triangle with Coordinates"),
         QStringLiteral("Area = 1/2 | x₁(y₂ - y₃) + x₂(y₃ - y₁) + x₃(y₁ - y₂) |"), QStringLiteral("GEOMETRY"),
         QStringLiteral("Coordinate geometry determinant formula."), std::nullopt},
        {QStringLiteral("4"), QStringLiteral("Sine & Cosine Addition Formula"),
         QStringLiteral("sin(A + B) = sin A cos B + cos A sin B\ncos(A + B) = cos A cos B - sin A sin B"),
         QStringLiteral("TRIGONOMETRY"), QStringLiteral("Core angle compound identities."), std::nullopt},
        {QStringLiteral("5"), QStringLiteral("Volume and Total Surface Area of Cone"),
         QStringLiteral("Volume = (1/3)πr²h\nTSA = πr(l + r), where l = √(r² + h²)"), QStringLiteral("MENSURATION"),
         QStringLiteral("Right circular cone slant height relation."), std::nullopt},
    };
}

ContentSource FormulaSheetsScreen::source() {
    return ContentSource{StoreKeys::formulaSheets, QStringLiteral("/formula-sheets"), "sheets",
                         QStringLiteral("[FormulaSheets] API error, using curated formulas: "),
                         [](const Json& item) { return FormulaItem::fromJson(item).toJson(); }};
}

// A sheet must pass both tests. With "ALGEBRA" and " CUBES " the sample "Sum and Difference of
// Cubes" stays, since spaces around the query and letter case do not count. A blank query lets
// everything through; descriptions and examples are not searched.
QList<FormulaItem> FormulaSheetsScreen::filtered(const QList<FormulaItem>& sheets, const QString& subject,
                                                 const QString& query) {
    // Compared in place, without a lowered copy of every sheet per keystroke.
    const QString q = query.trimmed();
    QList<FormulaItem> out;
    for (const FormulaItem& item : sheets) {
        if (subject != u"ALL" && item.subject.toUpper() != subject) continue;
        if (!q.isEmpty() && !item.title.contains(q, Qt::CaseInsensitive) &&
            !item.formula.contains(q, Qt::CaseInsensitive))
            continue;
        out.append(item);
    }
    return out;
}

FormulaSheetsScreen::FormulaSheetsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("formulaSheetsScreen"));
    setAccessibleName(QStringLiteral("Quick Formula Sheets"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 0);
    outer->setSpacing(8);
    outer->addWidget(learning_ui::appBar(QStringLiteral("Quick Formula Sheets"), QStringLiteral("formulas"),
                                         [this] { Q_EMIT backRequested(); }, this));
    // The list shows the chips and reports a choice through this callback; the selection itself is
    // kept by the screen and handed back in render().
    _list = new SubjectCardList(subjects(), [this](const QString& s) { selectSubject(s); }, this);
    _list->contentLayout()->setContentsMargins(4, 10, 4, 0);
    _search = new QLineEdit(_list);
    _search->setObjectName(QStringLiteral("formulaSearch"));
    _search->setAccessibleName(QStringLiteral("Search formula or theorem"));
    _search->setPlaceholderText(QStringLiteral("Search formula or theorem..."));
    _search->addAction(Icon::icon(QStringLiteral("search"), 18, learning_ui::kSky), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    _search->setMinimumHeight(40);
    connect(_search, &QLineEdit::textChanged, this, &FormulaSheetsScreen::setSearchQuery);
    // Position 0 puts the search field above whatever the list has already laid out.
    _list->contentLayout()->insertWidget(0, _search);
    _list->page()->setObjectName(QStringLiteral("formulaList"));
    _list->page()->setPageMargins(QMargins(0, 0, 0, 16));
    _list->cards()->setObjectName(QStringLiteral("formulaListBody"));
    auto* none = learning_ui::label(QStringLiteral("No formulas matched your search."), 14, 500,
                                    ThemeColor::TextMuted, this);
    none->setObjectName(QStringLiteral("formulasEmpty"));
    none->setAlignment(Qt::AlignCenter);
    _list->setEmptyNotice(none, 40);
    outer->addWidget(_list, 1);

    // The first call shows the loading state. The load then runs at once up to its first wait, so
    // it needs every widget above to exist.
    render();
    async::startDetached(_loadFormulas(), QStringLiteral("formula sheets load"));
}

void FormulaSheetsScreen::selectSubject(const QString& subject) {
    // The search text is left alone here, so it goes on narrowing the newly chosen subject.
    if (subject == _selectedSubject || !subjects().contains(subject)) return;
    _selectedSubject = subject;
    render();
}

// Reached from the field's own signal and from code. In the second case setText() fires the
// signal, which calls this again with equal texts and only then filters. The comparison uses the
// untrimmed text, so a space typed at the end stays in the field while the query ignores it.
void FormulaSheetsScreen::setSearchQuery(const QString& text) {
    // The field's change comes back here, so the list is filtered once.
    if (_search->text() != text) {
        _search->setText(text);
        return;
    }
    _searchQuery = text.trimmed();
    renderList();
}

void FormulaSheetsScreen::copyFormula(const FormulaItem& item) {
    // Only the formula goes to the clipboard, without title, note or example.
    QGuiApplication::clipboard()->setText(item.formula);
    learning_ui::snack(this, QStringLiteral("Formula copied to clipboard! 📋"), 1000);
}

// The part before the wait fills the screen from the store; the part after it runs when the
// refresh has returned, by which time the screen may have been destroyed.
QCoro::Task<> FormulaSheetsScreen::_loadFormulas() {
    QPointer<FormulaSheetsScreen> self(this);
    ContentLoader& loader = ContentLoader::instance();
    const ContentSource spec = source();
    QList<FormulaItem> stored;
    // Read where the store keeps them, without a copy of every stored record first; before the first paint only
    // as many as a tall window shows, the rest right after it.
    qsizetype position = 0;
    loader.forEachStored(spec, [&stored, &position, this](const Json& item) {
        // With 20 stored sheets, positions 0 to 15 are parsed here; 16 to 19 are skipped unparsed
        // and just mark that a second read is due.
        if (position++ >= kFormulasFirstRead) {
            _restPending = true;
            return;
        }
        stored.append(FormulaItem::fromJson(item));
    });
    _sheets = stored;
    // The loading state is for an empty store only; stored sheets stay visible and usable during
    // the refresh.
    _isLoading = stored.isEmpty();
    // A zero timer fires once control is back in the event loop. Having the screen as its context
    // means it is dropped if the screen is destroyed first.
    if (_restPending) QTimer::singleShot(0, this, &FormulaSheetsScreen::readRestOfStore);
    render();
    JsonList sampleJson;
    for (const FormulaItem& item : samples()) sampleJson.push_back(item.toJson());
    const std::optional<JsonList> next = co_await loader.refresh(spec, !_sheets.isEmpty(), sampleJson);
    // Nothing of the screen may be used before this test, as it can be deleted during the wait.
    if (!self) co_return;
    if (next) {
        // Withdraws a second read that has not run yet; otherwise it would add old stored sheets
        // to the end of the new list.
        _restPending = false;
        QList<FormulaItem> sheets;
        for (const Json& item : *next) sheets.append(FormulaItem::fromJson(item));
        _sheets = sheets;
    }
    // Done even when no list came back, so the loading state ends in every case. Sheets already
    // shown then remain.
    _isLoading = false;
    render();
    Q_EMIT loadFinished();
}

void FormulaSheetsScreen::readRestOfStore() {
    // The server's answer came first: it replaced the whole list.
    if (!_restPending) return;
    _restPending = false;
    // The store is walked from its start again and the first 16 are passed over, as they are in
    // the list already. Of 20 sheets this appends 16 to 19, which keeps the stored order.
    qsizetype position = 0;
    ContentLoader::instance().forEachStored(source(), [this, &position](const Json& item) {
        if (position++ >= kFormulasFirstRead) _sheets.append(FormulaItem::fromJson(item));
    });
    // Subject and loading state have not changed, so refreshing the cards is enough.
    renderList();
}

// The full redraw, for a new subject or new data. A search needs only renderList(), which leaves
// the chips untouched.
void FormulaSheetsScreen::render() {
    _list->setLoading(_isLoading);
    if (_isLoading) return;
    _list->showSubject(_selectedSubject);
    renderList();
}

void FormulaSheetsScreen::renderList() {
    // Typing can reach this during loading. The query has been stored by then and is applied by
    // the render that ends the load.
    if (_isLoading) return;
    // Kept as a member because the cards are built from it later, when the list asks for them, and
    // not during this call.
    _shown = filtered(_sheets, _selectedSubject, _searchQuery);
    _list->setCards(int(_shown.size()), [this](int index, QWidget* parent) {
        // The index is checked against the list as it is at the time of the request, so one past
        // the end yields no card instead of a bad read.
        return index < _shown.size() ? buildFormulaCard(_shown[index], parent) : nullptr;
    });
}

// The widgets are created under the given parent or the card, so Qt's parent ownership deletes
// them together.
QWidget* FormulaSheetsScreen::buildFormulaCard(const FormulaItem& item, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("formulaCard"));
    card->setRadius(16);
    card->setAccessibleName(item.title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    auto* tag = new learning_ui::TintBox(learning_ui::kSky, 0.12, 0, 8, card);
    auto* tagLayout = new QHBoxLayout(tag);
    tagLayout->setContentsMargins(8, 3, 8, 3);
    auto* tagText = learning_ui::label(item.subject, 10, 800, learning_ui::kSky, tag);
    tagText->setObjectName(QStringLiteral("formulaSubject"));
    tagLayout->addWidget(tagText);
    top->addWidget(tag, 0, Qt::AlignLeft);
    top->addStretch(1);
    auto* copy = frame::iconButton(QStringLiteral("content_copy"), QStringLiteral("Copy formula"),
                                   ThemeColor::TextSecondary, card, 18);
    copy->setObjectName(QStringLiteral("copyFormula"));
    // The item is captured by value: _shown is replaced at each filtering, and a reference into it
    // could dangle while the card still exists.
    connect(copy, &QToolButton::clicked, this, [this, item] { copyFormula(item); });
    top->addWidget(copy);
    column->addLayout(top);

    auto* title = learning_ui::label(item.title, 15, 800, ThemeColor::TextPrimary, card);
    title->setObjectName(QStringLiteral("formulaTitle"));
    title->setWordWrap(true);
    column->addWidget(title);

    auto* box = new learning_ui::TintBox(learning_ui::kSky, 0.06, 0.2, 10, card);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    auto* formula = learning_ui::label(item.formula, 15, 900, ThemeColor::TextPrimary, box);
    formula->setObjectName(QStringLiteral("formulaText"));
    // Fixed-width letters keep the lines of a formula such as the two cube identities aligned. The
    // font is replaced whole, so size and weight have to be set again.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    mono.setWeight(QFont::Black);
    formula->setFont(mono);
    formula->setWordWrap(true);
    // Lets the user mark and copy a part of the formula; the button above copies all of it.
    formula->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxLayout->addWidget(formula);
    column->addWidget(box);

    // The description and the example are optional. No widget is made for a missing one, so the
    // column's spacing leaves no gap for it.
    if (item.description) {
        auto* note = learning_ui::label(*item.description, 12, 400, ThemeColor::TextSecondary, card);
        note->setObjectName(QStringLiteral("formulaDescription"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    if (item.example) {
        auto* example = new learning_ui::TintBox(QColor(0, 0, 0), 0.04, 0, 8, card);
        auto* exampleLayout = new QVBoxLayout(example);
        exampleLayout->setContentsMargins(10, 8, 10, 8);
        auto* text = learning_ui::label(QStringLiteral("e.g. ") + *item.example, 12, 400,
                                        ThemeColor::TextMuted, example);
        text->setObjectName(QStringLiteral("formulaExample"));
        // Starts from the label's own font, so that only the slant changes and the size and weight
        // stay.
        QFont italic = text->font();
        italic.setItalic(true);
        text->setFont(italic);
        text->setWordWrap(true);
        exampleLayout->addWidget(text);
        column->addWidget(example);
    }
    return card;
}
