/*
 * Runs the page for logging a mock, either typed by hand or read from a scorecard screenshot.
 * Start-up loads the presets and gives both tabs the user's exam; after that each tab keeps its
 * own choice. The render methods rebuild a tab from the members, and edits are written back to
 * those members, so a rebuild loses no input. On the screenshot tab a picked picture is prepared,
 * analysed into _extractedData and then confirmed. Both save paths create the mock, finalize it
 * and hand it to openReport, which announces the save and swaps this page for the report.
 */
#include "screens/mocks/MockEntryScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/mocks/MockAnalysisScreen.h"
#include "screens/mocks/MockNavigation.h"
#include "screens/mocks/MockPageFrame.h"
#include "services/auth/AuthService.h"
#include "services/mocks/MockService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/ErrorText.h"
#include "widgets/common/Icon.h"
#include "widgets/common/PickedPicture.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ScrollPage.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Messages from info level upwards are on by default; debug output of this category has to be
// enabled by a logging rule.
Q_LOGGING_CATEGORY(lcMockEntry, "strivora.mocks.entry", QtInfoMsg)

namespace mock_entry {
namespace {
// Asks for a file and returns its path without its content. The empty bytes tell preparePicked to
// read the file later, away from the interface's thread. A cancelled dialog gives nullopt, and a
// file over the limit throws, which pickImage turns into a message.
std::optional<PickedPicture> desktopPicture(QWidget* parent) {
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Upload Scorecard"), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    if (path.isEmpty()) return std::nullopt;
    // Checked before anything is read: a huge file never reaches memory.
    if (QFileInfo(path).size() > MockService::kMaxPictureBytes) throw MockError("PNG / JPG up to 10MB");
    return PickedPicture{{}, QFileInfo(path).fileName(), path};
}
// One picker is shared by all entry screens. It is a static inside the function, so it is set up
// on first use, whichever of the callers comes first.
Picker& currentPicker() {
    static Picker picker = desktopPicture;
    return picker;
}
} // namespace
// The replacement stays in force for later screens too, until resetPicker puts the file dialog
// back.
void setPicker(Picker picker) { currentPicker() = std::move(picker); }
void resetPicker() { currentPicker() = desktopPicture; }
} // namespace mock_entry

namespace {

// Goes through the application's navigator and not through the page, so the save methods can still
// report a failure after the page has been deleted. Without a navigator the message is dropped.
void entrySnack(const QString& text) {
    if (Navigator* n = NavigationService::instance().navigator()) n->showSnackBar(text, SnackKind::Error, 4000);
}

frame::Panel* entryCard(const QString& name, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(name);
    card->setRadius(20);
    return card;
}

// Used for texts whose length is not known beforehand, such as section names and extracted titles.
// Wrapping keeps them from widening the page.
QLabel* entryLabel(const QString& text, int px, int weight, const QString& role, QWidget* parent) {
    QLabel* l = frame::label(text, px, weight, role, parent);
    l->setWordWrap(true);
    return l;
}

// The picked picture, filling the width at 180 high, cropped to cover, with rounded corners.
class ScorecardPreview : public QWidget {
public:
    ScorecardPreview(const QImage& image, QWidget* parent) : QWidget(parent), _image(image) { setFixedHeight(180); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 14, 14);
        // The clip is set before either drawing path, so the plain filling gets rounded corners
        // just like the picture.
        p.setClipPath(clip);
        // A missing image is drawn as an empty card surface. It also has no size to scale from.
        if (_image.isNull()) {
            p.fillRect(rect(), AppColors::getCardSurfaceLight(this));
            return;
        }
        // Scaling by expanding makes the picture at least as large as the widget on both sides. A
        // 1080 x 2400 picture in a 720 x 180 widget becomes 720 x 1600.
        const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // Centres the scaled picture, so what sticks out is cut equally on both sides. In the
        // example y is (180 - 1600) / 2 = -710, and the middle 180 rows remain visible.
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
        p.drawImage(target, _image);
    }

private:
    QImage _image;
};

} // namespace

// Builds the bar, the tab buttons and the empty pages, which stay for the page's life; the render
// methods fill the pages. The buttons, the stack and both layouts must be in place before render
// is called, as it uses them without checks.
MockEntryScreen::MockEntryScreen(QWidget* parent) : QWidget(parent) {
    const QString title = QStringLiteral("Log Mock Test");
    auto* outer = mock_page::column(this, QStringLiteral("mockEntryScreen"), title);
    outer->setSpacing(8);
    auto* bar = new QHBoxLayout();
    QToolButton* back = mock_page::addBackAndTitle(bar, this, title, QStringLiteral("entryBack"));
    connect(back, &QToolButton::clicked, this, [this] { mock_nav::close(this); });
    outer->addLayout(bar);

    auto* tabs = new QHBoxLayout();
    const char* tabTexts[] = {"AI Screenshot OCR", "Manual Entry"};
    const char* tabIcons[] = {"document_scanner", "edit_note"};
    for (int i = 0; i < 2; ++i) {
        auto* tab = new QPushButton(QString::fromUtf8(tabTexts[i]), this);
        tab->setObjectName(i == 0 ? QStringLiteral("entryTabOcr") : QStringLiteral("entryTabManual"));
        tab->setIcon(Icon::icon(QString::fromUtf8(tabIcons[i]), 18, QColor(AppColors::Shade::sky400)));
        tab->setCheckable(true);
        tab->setProperty("pill", true);
        tab->setCursor(Qt::PointingHandCursor);
        frame::setAccessibleRole(tab, QAccessible::PageTab);
        // The index is captured by value, since the loop variable is gone by the time a tab is
        // clicked.
        connect(tab, &QPushButton::clicked, this, [this, i] { showTab(i); });
        tabs->addWidget(tab, 1);
        _tabButtons[i] = tab;
    }
    outer->addLayout(tabs);

    _stack = new QStackedWidget(this);
    _loading = new QWidget(_stack);
    auto* loadingLayout = new QVBoxLayout(_loading);
    loadingLayout->addWidget(new SmallSpinner(36, _loading), 0, Qt::AlignCenter);
    // The spinner goes in first and takes index 0. The pages added next get 1 and 2, which is why
    // render selects _tab + 1.
    _stack->addWidget(_loading);
    for (int i = 0; i < 2; ++i) {
        auto* page = new ScrollPage(_stack);
        page->setMaxColumnWidth(760);
        page->setPageMargins(QMargins(4, 6, 4, 24));
        page->columnLayout()->setSpacing(14);
        (i == 0 ? _ocrLayout : _manualLayout) = page->columnLayout();
        page->setObjectName(i == 0 ? QStringLiteral("entryOcrPage") : QStringLiteral("entryManualPage"));
        _stack->addWidget(page);
    }
    outer->addWidget(_stack, 1);
    render();
    // Comes after the first render, so the page is already showing something while the presets are
    // fetched.
    async::startDetached(_initPresetsAndProfile(), QStringLiteral("mock entry start-up"));
}

QString MockEntryScreen::titleText() const { return _title; }

// Loads the presets and picks the exam both tabs start with: the profile's exam, or else the first
// preset. If loading fails the error goes to the log and the page still opens, where a custom exam
// can be entered. ready is emitted in both cases, unless the page was deleted meanwhile.
QCoro::Task<> MockEntryScreen::_initPresetsAndProfile() {
    QPointer<MockEntryScreen> self(this);
    _isLoadingPresets = true;
    try {
        QList<ExamPresetModel> presets = co_await MockService::instance().getExamPresets();
        if (!self) co_return;
        // Must be stored before applyPreferredExam, which searches _presets for the user's exam.
        _presets = std::move(presets);
        const QString exam = mock_entry::profileExam(AuthService::instance().currentUser());
        if (!exam.isEmpty()) {
            applyPreferredExam(exam);
        } else if (!_presets.isEmpty()) {
            _manual = {_presets.first(), false, QString()};
            _ocr = {_presets.first(), false, QString()};
            // _sections belongs to the manual tab alone; the screenshot tab takes its sections
            // from the scorecard.
            _sections = mock_entry::sectionsFromPreset(_presets.first());
        }
    } catch (...) {
        // Logging touches no member, so it may come before the check whether the page still
        // exists.
        logx::line(lcMockEntry(), QStringLiteral("[MockEntry] Error loading presets: ") + async::errorText(std::current_exception()));
        if (!self) co_return;
    }
    // Has to be cleared before render, which otherwise shows the spinner again and returns without
    // filling the pages.
    _isLoadingPresets = false;
    render();
    Q_EMIT ready();
}

// Sets both tabs, the manual sections and the title in one go, so they agree with each other. A
// profile exam "cds" that matches a preset takes the preset's own spelling for the title.
void MockEntryScreen::applyPreferredExam(const QString& exam) {
    if (const auto preset = mock_entry::matchPreset(_presets, exam)) {
        _manual = {*preset, false, QString()};
        _ocr = {*preset, false, QString()};
        _sections = mock_entry::sectionsFromPreset(*preset);
        _title = preset->name + QStringLiteral(" Full Mock #1");
        return;
    }
    // Without a matching preset the user's exam is kept as a custom name, so an unlisted exam
    // "CDS" gives the title "CDS Full Mock #1" and the default sections.
    _manual = {std::nullopt, true, exam};
    _ocr = {std::nullopt, true, exam};
    _title = exam + QStringLiteral(" Full Mock #1");
    _sections = mock_entry::defaultCustomSections();
}

// Any index outside the preset list means a custom exam. Switching to custom leaves the title as
// it is, while choosing a preset replaces the title, including one the user has typed. customName
// is left alone, so it is back when the user returns to custom.
void MockEntryScreen::chooseManualExam(int presetIndex) {
    if (presetIndex < 0 || presetIndex >= _presets.size()) {
        _manual.preset.reset();
        _manual.isCustom = true;
        _sections = mock_entry::defaultCustomSections();
    } else {
        const ExamPresetModel preset = _presets[presetIndex];
        _manual.preset = preset;
        _manual.isCustom = false;
        _sections = mock_entry::sectionsFromPreset(preset);
        _title = preset.name + QStringLiteral(" Full Mock #1");
    }
    // The call comes from the combo box that renderManual is about to clear away. Queuing lets the
    // box finish handling the choice before the page is rebuilt.
    QMetaObject::invokeMethod(this, &MockEntryScreen::renderManual, Qt::QueuedConnection);
}

// Changes just the choice: the picture and any extracted data stay. The rebuild is still needed
// for the custom name field and for the title shown when the scorecard has none. It is queued for
// the same reason as on the manual tab.
void MockEntryScreen::chooseOcrExam(int presetIndex) {
    if (presetIndex < 0 || presetIndex >= _presets.size()) {
        _ocr.preset.reset();
        _ocr.isCustom = true;
    } else {
        _ocr.preset = _presets[presetIndex];
        _ocr.isCustom = false;
    }
    QMetaObject::invokeMethod(this, &MockEntryScreen::renderOcr, Qt::QueuedConnection);
}

void MockEntryScreen::showTab(int index) {
    _tab = index;
    render();
}

void MockEntryScreen::clearLayout(QVBoxLayout* layout) {
    mock_page::clear(layout);
}

// Brings the tab buttons, both pages and the visible page in line with the members. Both pages are
// rebuilt, not just the visible one, so switching tabs shows current content.
void MockEntryScreen::render() {
    for (int i = 0; i < 2; ++i) {
        // A checkable button toggles itself on a click, so clicking the active tab would leave it
        // unchecked. Setting both states here restores one checked tab.
        _tabButtons[i]->setChecked(i == _tab);
        frame::setAccessibleSelected(_tabButtons[i], i == _tab);
    }
    // While the presets load the tabs can already be switched; _tab remembers the choice and the
    // page appears when loading ends.
    if (_isLoadingPresets) {
        _stack->setCurrentWidget(_loading);
        return;
    }
    renderOcr();
    renderManual();
    _stack->setCurrentIndex(_tab + 1);
}

// Serves both tabs; the flag picks the choice to show and the prefix of the object names. The
// handlers keep the flag and look the choice up again when they run.
QWidget* MockEntryScreen::buildExamSelectorCard(QWidget* parent, bool ocr) {
    mock_entry::ExamChoice& choice = ocr ? _ocr : _manual;
    const QString prefix = ocr ? QStringLiteral("ocr") : QStringLiteral("manual");
    auto* card = entryCard(prefix + QStringLiteral("ExamCard"), parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    auto* head = new QHBoxLayout();
    head->addWidget(frame::label(QStringLiteral("Target Exam Preset"), 15, 800, QStringLiteral("primary"), card));
    QLabel* badge = frame::label(QStringLiteral("PROFILE SYNCED"), 10, 800, QStringLiteral("accent"), card);
    badge->setProperty("pill", true);
    head->addWidget(badge);
    head->addStretch(1);
    col->addLayout(head);
    auto* combo = new QComboBox(card);
    combo->setObjectName(prefix + QStringLiteral("ExamCombo"));
    combo->setAccessibleName(QStringLiteral("Target Exam Preset"));
    for (const auto& p : _presets) combo->addItem(mock_entry::presetItemText(p));
    // The custom entry comes after the presets, so its index equals their number. With 3 presets
    // the rows 0 to 2 are presets and row 3 is custom.
    combo->addItem(QStringLiteral("Custom Exam..."));
    QFont italic = combo->font();
    italic.setItalic(true);
    combo->setItemData(combo->count() - 1, italic, Qt::FontRole);
    // Starts from the custom row, which therefore also stands for a choice with no preset. The
    // loop moves it where both id and name agree with the chosen preset.
    int current = combo->count() - 1;
    if (!choice.isCustom && choice.preset)
        for (int i = 0; i < _presets.size(); ++i)
            if (_presets[i].id == choice.preset->id && _presets[i].name == choice.preset->name) current = i;
    combo->setCurrentIndex(current);
    // activated reports choices made by the user and not setCurrentIndex, so rebuilding the card
    // does not trigger another choice. With 3 presets, index 3 is not below the size and is passed
    // on as -1, the value for custom.
    connect(combo, &QComboBox::activated, this, [this, ocr](int index) {
        const int preset = index < _presets.size() ? index : -1;
        if (ocr) chooseOcrExam(preset);
        else chooseManualExam(preset);
    });
    col->addWidget(combo);
    if (choice.isCustom) {
        col->addWidget(frame::label(QStringLiteral("Custom Exam Name"), 12, 700, QStringLiteral("secondary"), card));
        auto* name = new QLineEdit(choice.customName, card);
        name->setObjectName(prefix + QStringLiteral("CustomName"));
        name->setAccessibleName(QStringLiteral("Custom Exam Name"));
        name->setPlaceholderText(QStringLiteral("e.g. RRB NTPC, AFCAT, CDS"));
        // The name is stored as it is typed without a rebuild, which would replace the field and
        // lose the cursor. Trimming is left to ExamChoice::label.
        connect(name, &QLineEdit::textEdited, this, [this, ocr](const QString& text) { (ocr ? _ocr : _manual).customName = text; });
        col->addWidget(name);
    }
    return card;
}

void MockEntryScreen::renderManual() {
    // Before the presets have arrived there is nothing to offer; the start-up code renders both
    // pages once they are there.
    if (_isLoadingPresets) return;
    clearLayout(_manualLayout);
    // New cards are made children of the widget that owns the column, the same one they are laid
    // out in.
    QWidget* parent = _manualLayout->parentWidget();
    _manualLayout->addWidget(buildExamSelectorCard(parent, false));

    auto* details = entryCard(QStringLiteral("manualDetails"), parent);
    auto* dcol = new QVBoxLayout(details);
    dcol->setContentsMargins(16, 14, 16, 14);
    dcol->addWidget(frame::label(QStringLiteral("Test Details"), 15, 800, QStringLiteral("primary"), details));
    dcol->addWidget(frame::label(QStringLiteral("Mock Title"), 12, 700, QStringLiteral("secondary"), details));
    auto* title = new QLineEdit(_title, details);
    title->setObjectName(QStringLiteral("manualTitle"));
    title->setAccessibleName(QStringLiteral("Mock Title"));
    // textEdited fires for typing and not for setText, and the title is kept in _title so that a
    // rebuild puts it back into the new field.
    connect(title, &QLineEdit::textEdited, this, [this](const QString& text) { _title = text; });
    dcol->addWidget(title);
    dcol->addWidget(frame::label(QStringLiteral("Test Platform / Source"), 12, 700, QStringLiteral("secondary"), details));
    auto* source = new QComboBox(details);
    source->setObjectName(QStringLiteral("manualSource"));
    source->setAccessibleName(QStringLiteral("Test Platform / Source"));
    source->addItems(mock_entry::kSourceOptions);
    source->setCurrentText(_selectedSource);
    connect(source, &QComboBox::textActivated, this, [this](const QString& text) { _selectedSource = text; });
    dcol->addWidget(source);
    _manualLayout->addWidget(details);

    auto* sectionsCard = entryCard(QStringLiteral("manualSections"), parent);
    auto* scol = new QVBoxLayout(sectionsCard);
    scol->setContentsMargins(16, 14, 16, 14);
    auto* head = new QHBoxLayout();
    // Summed again on each rebuild, so it follows the chosen exam. The default sections give
    // "Sections (4)" and 4 x 25 = "100 Questions Total".
    int questions = 0;
    for (const auto& s : _sections) questions += s.totalQuestions;
    QLabel* count = frame::label(QStringLiteral("Sections (") + QString::number(_sections.size()) + u')', 15, 800,
                                 QStringLiteral("primary"), sectionsCard);
    count->setObjectName(QStringLiteral("manualSectionCount"));
    head->addWidget(count, 1);
    QLabel* total = frame::label(QString::number(questions) + QStringLiteral(" Questions Total"), 12, 700,
                                 QStringLiteral("accent"), sectionsCard);
    total->setObjectName(QStringLiteral("manualQuestionTotal"));
    head->addWidget(total);
    scol->addLayout(head);
    for (const auto& s : _sections) {
        auto* row = new QHBoxLayout();
        row->addWidget(entryLabel(s.name, 13, 600, QStringLiteral("primary"), sectionsCard), 1);
        row->addWidget(frame::label(mock_entry::sectionLine(s), 12, 600, QStringLiteral("secondary"), sectionsCard));
        scol->addLayout(row);
    }
    _manualLayout->addWidget(sectionsCard);

    auto* save = new BusyButton(_isSaving ? QStringLiteral("Creating Mock...") : QStringLiteral("Create Mock & Open Analysis"), parent);
    save->setObjectName(QStringLiteral("manualSave"));
    save->setFill(QColor(AppColors::Shade::sky400));
    save->setTrailingIcon(QStringLiteral("arrow_forward"));
    save->setMinimumHeight(50);
    // The busy state lives in _isSaving and not in the button, because each rebuild makes a new
    // one. saveManualMock therefore sets the flag first and renders afterwards.
    save->setBusy(_isSaving);
    connect(save, &QAbstractButton::clicked, this, [this] { async::startDetached(saveManualMock(), QStringLiteral("manual mock save")); });
    _manualLayout->addWidget(save);
    _manualLayout->addStretch(1);
}

// Draws the tab in the state the members describe: an upload tile without a picture, a preview
// with one, and the results with a confirm button once data was extracted. It changes no state, so
// the methods that do must call or queue it.
void MockEntryScreen::renderOcr() {
    if (_isLoadingPresets) return;
    clearLayout(_ocrLayout);
    QWidget* parent = _ocrLayout->parentWidget();
    _ocrLayout->addWidget(buildExamSelectorCard(parent, true));

    auto* card = entryCard(QStringLiteral("ocrPictureCard"), parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);
    auto* head = new QHBoxLayout();
    head->addWidget(frame::label(QStringLiteral("Scorecard Screenshot"), 15, 800, QStringLiteral("primary"), card), 1);
    if (hasPicture()) {
        auto* remove = new QPushButton(Icon::icon(QStringLiteral("close"), 16, QColor(AppColors::Shade::red500)), QStringLiteral("Remove"), card);
        remove->setObjectName(QStringLiteral("ocrRemove"));
        remove->setFlat(true);
        remove->setProperty("tone", QStringLiteral("danger"));
        connect(remove, &QPushButton::clicked, this, &MockEntryScreen::removeImage);
        head->addWidget(remove);
    }
    col->addLayout(head);
    if (!hasPicture()) {
        auto* upload = new QPushButton(card);
        upload->setObjectName(QStringLiteral("ocrUpload"));
        upload->setAccessibleName(QStringLiteral("Upload Testbook / Oliveboard Screenshot"));
        upload->setCursor(Qt::PointingHandCursor);
        upload->setFixedHeight(150);
        upload->setProperty("mockTile", true);
        auto* ul = new QVBoxLayout(upload);
        auto* icon = new QLabel(upload);
        icon->setPixmap(Icon::pixmap(QStringLiteral("add_photo_alternate"), 36, QColor(AppColors::Shade::sky400)));
        icon->setAlignment(Qt::AlignCenter);
        ul->addWidget(icon);
        QLabel* line1 = frame::label(QStringLiteral("Upload Testbook / Oliveboard Screenshot"), 14, 700, QStringLiteral("primary"), upload);
        line1->setAlignment(Qt::AlignCenter);
        ul->addWidget(line1);
        QLabel* line2 = frame::label(QStringLiteral("Camera or Gallery • PNG / JPG up to 10MB"), 12, 500, QStringLiteral("muted"), upload);
        line2->setAlignment(Qt::AlignCenter);
        ul->addWidget(line2);
        // The labels cover most of the tile, so they let the mouse through to the button that
        // opens the picker.
        for (QLabel* l : {icon, line1, line2}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(upload, &QPushButton::clicked, this, &MockEntryScreen::pickImage);
        col->addWidget(upload);
    } else {
        // Only the picked file's bytes are decoded, and only as a picture.
        auto* preview = new ScorecardPreview(_imagePreview, card);
        preview->setObjectName(QStringLiteral("ocrPreview"));
        col->addWidget(preview);
    }
    auto* extract = new BusyButton(_isAnalyzing ? QStringLiteral("Analyzing Scorecard...") : QStringLiteral("Extract Data via AI Vision"), card);
    extract->setObjectName(QStringLiteral("ocrExtract"));
    extract->setLeadingIcon(QStringLiteral("auto_awesome"));
    extract->setFill(QColor(AppColors::Shade::indigo500));
    extract->setMinimumHeight(46);
    extract->setBusy(_isAnalyzing);
    // runOcrAnalysis makes a similar check itself; disabling the button here shows the user why
    // nothing would happen.
    extract->setEnabled(hasPicture() && !_isAnalyzing);
    connect(extract, &QAbstractButton::clicked, this, [this] { async::startDetached(runOcrAnalysis(), QStringLiteral("scorecard extraction")); });
    col->addWidget(extract);
    _ocrLayout->addWidget(card);

    if (_extractedData) {
        // The reference is used just while the cards are being built. No handler captures it, as
        // _extractedData can be reset or replaced later.
        const Json& data = *_extractedData;
        const QColor green(AppColors::Shade::emerald500);
        auto* results = entryCard(QStringLiteral("ocrResults"), parent);
        results->setBorder(green);
        auto* rcol = new QVBoxLayout(results);
        rcol->setContentsMargins(16, 14, 16, 14);
        auto* rhead = new QHBoxLayout();
        rhead->addWidget(frame::label(QStringLiteral("AI Extraction Successful"), 15, 800, QStringLiteral("primary"), results), 1);
        // A percentile that was not read gets no label, in line with the null that
        // scorecardPayload sends for it.
        if (const Json* p = json::find(data, {"percentile"})) {
            QLabel* pct = frame::label(mock_entry::valueText(*p) + QStringLiteral("%ile"), 13, 800, QStringLiteral("accent"), results);
            pct->setObjectName(QStringLiteral("ocrPercentile"));
            rhead->addWidget(pct);
        }
        rcol->addLayout(rhead);
        const Json* title = json::find(data, {"mockTitle"});
        QLabel* t = entryLabel(title ? mock_entry::valueText(*title) : _ocr.label(QStringLiteral("Target Exam")) + QStringLiteral(" Full Mock"),
                               14, 700, QStringLiteral("primary"), results);
        t->setObjectName(QStringLiteral("ocrTitle"));
        rcol->addWidget(t);
        // The same filter as in the payload, so the rows listed here are the sections that will be
        // saved.
        const JsonList sections = mock_entry::extractedSections(data);
        auto* tiles = new QHBoxLayout();
        // The total also comes from the function the payload uses. A total of 142.5 is shown as
        // "142.5 pts" and saved as 142.5.
        const std::pair<QString, QString> tileTexts[] = {
            {QStringLiteral("Total Marks"), mock_entry::valueText(mock_entry::extractedTotal(data)) + QStringLiteral(" pts")},
            {QStringLiteral("Sections Extracted"), QString::number(sections.size())}};
        int n = 0;
        for (const auto& [label, value] : tileTexts) {
            auto* tile = new frame::Panel(results);
            tile->setFill(frame::Panel::Fill::CardLight);
            auto* tl = new QVBoxLayout(tile);
            tl->addWidget(frame::label(label, 11, 700, QStringLiteral("secondary"), tile));
            QLabel* v = frame::label(value, 17, 800, QStringLiteral("primary"), tile);
            // The first tile is the total and the second the section count, so the names depend on
            // the order of tileTexts.
            v->setObjectName(n++ == 0 ? QStringLiteral("ocrTotal") : QStringLiteral("ocrSectionCount"));
            tl->addWidget(v);
            tiles->addWidget(tile, 1);
        }
        rcol->addLayout(tiles);
        int i = 0;
        for (const Json& item : sections) {
            auto* row = new QHBoxLayout();
            row->addWidget(entryLabel(mock_entry::valueText(mock_entry::extractedValue(item, {"sectionName", "name"}, Json("Section"))), 13,
                                      600, QStringLiteral("primary"), results),
                           1);
            // The fallback 0 is the one scorecardPayload uses for a missing score or accuracy.
            // Score 42 with accuracy 84 reads "42 pts • 84% acc".
            QLabel* figures = frame::label(mock_entry::valueText(mock_entry::extractedValue(item, {"score"}, Json(0))) +
                                               QStringLiteral(" pts • ") +
                                               mock_entry::valueText(mock_entry::extractedValue(item, {"accuracy"}, Json(0))) +
                                               QStringLiteral("% acc"),
                                           12, 600, QStringLiteral("secondary"), results);
            figures->setObjectName(QStringLiteral("ocrSection") + QString::number(i++));
            row->addWidget(figures);
            rcol->addLayout(row);
        }
        _ocrLayout->addWidget(results);
        auto* confirm = new BusyButton(_isSavingExtracted ? QStringLiteral("Finalizing Mock...") : QStringLiteral("Confirm & Save Mock Test"), parent);
        confirm->setObjectName(QStringLiteral("ocrSave"));
        confirm->setFill(green);
        confirm->setLeadingIcon(QStringLiteral("check"));
        confirm->setMinimumHeight(50);
        confirm->setBusy(_isSavingExtracted);
        connect(confirm, &QAbstractButton::clicked, this, [this] { async::startDetached(saveExtractedOcrMock(), QStringLiteral("scorecard save")); });
        _ocrLayout->addWidget(confirm);
    }
    _ocrLayout->addStretch(1);
}

// Runs the current picker and passes the result on to be prepared. A picker that throws leads to a
// message, and a cancelled one to nothing; in both cases the present picture stays.
void MockEntryScreen::pickImage() {
    std::optional<mock_entry::PickedPicture> picked;
    try {
        picked = mock_entry::currentPicker()(this);
    } catch (...) {
        entrySnack(QStringLiteral("OCR extraction failed: ") + error_text::errorTextForm(std::current_exception()));
        return;
    }
    if (!picked) return;
    async::startDetached(preparePicked(std::move(*picked)), QStringLiteral("scorecard picture"));
}

// Turns the picked file into the bytes to send and an image to show. The picture is taken by value
// so it lives in the coroutine's frame while this waits. The members change just at the end, so a
// failure leaves the earlier picture in place.
QCoro::Task<> MockEntryScreen::preparePicked(mock_entry::PickedPicture picked) {
    QPointer<MockEntryScreen> self(this);
    // Numbers the attempts so that a slow one cannot overwrite a later one. If pick 1 is still
    // being decoded when pick 2 starts, _pickAttempt is 2 and the result of pick 1 is dropped when
    // it arrives.
    const quint64 attempt = ++_pickAttempt;
    // The file may have come from anywhere: checked, decoded and re-encoded off the interface's thread. One that
    // cannot be used is told, and nothing of it is kept or sent.
    const qreal ratio = devicePixelRatioF();
    // The preview size is given in device pixels so it stays sharp on dense screens: at a ratio of
    // 1.5, 720 x 180 becomes 1080 x 270. The ratio is read before the first wait, while the page
    // surely exists.
    const picked_picture::Options options{85, 0, QSize(qRound(720 * ratio), qRound(180 * ratio))};
    picked_picture::Prepared prepared;
    try {
        // Named tasks, each awaited on its own: g++ 12 may destroy a temporary awaited inside a condition twice.
        if (picked.bytes.isEmpty() && !picked.path.isEmpty()) {
            // Taken when the picker gave just a path, as the file dialog does. The limit is handed
            // over again because the file is read later than it was measured.
            QCoro::Task<picked_picture::Prepared> reading =
                picked_picture::prepareFileLater(picked.path, MockService::kMaxPictureBytes, options);
            prepared = co_await std::move(reading);
        } else {
            // Taken when the picker supplied the content itself.
            QCoro::Task<picked_picture::Prepared> preparing = picked_picture::prepareLater(picked.bytes, options);
            prepared = co_await std::move(preparing);
        }
    } catch (...) {
        // A failure of an attempt that was replaced or removed is not reported, since it concerns
        // a picture the user no longer wants.
        if (self && attempt == self->_pickAttempt)
            entrySnack(QStringLiteral("OCR extraction failed: ") + error_text::errorTextForm(std::current_exception()));
        co_return;
    }
    // The null check has to come first, because _pickAttempt is itself a member of the page.
    if (!self || attempt != _pickAttempt) co_return;
    _imageBytes = std::move(prepared.jpeg);
    _imagePreview = std::move(prepared.preview);
    _imageName = picked.name;
    // The extracted data described the previous picture. Left in place, it could be confirmed and
    // saved under the new one.
    _extractedData.reset();
    QMetaObject::invokeMethod(this, &MockEntryScreen::renderOcr, Qt::QueuedConnection);
}

void MockEntryScreen::removeImage() {
    // Counts as a new attempt, so a picture that is still being prepared does not appear after the
    // user pressed Remove.
    ++_pickAttempt;
    _imagePreview = QImage();
    _imageBytes.clear();
    _imageName.clear();
    _extractedData.reset();
    QMetaObject::invokeMethod(this, &MockEntryScreen::renderOcr, Qt::QueuedConnection);
}

// Sends the prepared picture for analysis and shows the result. It returns at once without a
// picture or while another analysis runs. Results of an earlier run stay visible meanwhile and
// also after a failure, as they are replaced just on success.
QCoro::Task<> MockEntryScreen::runOcrAnalysis() {
    if (_imageBytes.isEmpty() || _isAnalyzing) co_return;
    QPointer<MockEntryScreen> self(this);
    _isAnalyzing = true;
    renderOcr();
    const QString name = _imageName.isEmpty() ? QStringLiteral("scorecard.jpg") : _imageName;
    // A local copy keeps the data alive for the request, since removeImage can clear _imageBytes
    // during the wait. QByteArray shares its content, so the copy costs little.
    const QByteArray bytes = _imageBytes;
    // The marking follows this tab's exam: a custom exam gives 2.0 and 0.5, a preset its first
    // section's values.
    const auto [plus, minus] = mock_entry::marking(_ocr);
    try {
        Json data = co_await MockService::instance().analyzeScreenshot(name, bytes, plus, minus);
        if (!self) co_return;
        _extractedData = std::move(data);
    } catch (...) {
        if (!self) co_return;
        entrySnack(QStringLiteral("OCR extraction failed: ") + error_text::errorTextForm(std::current_exception()));
    }
    // Reached after success and failure alike, so the button becomes usable again in both cases.
    _isAnalyzing = false;
    renderOcr();
}

// Ends a successful save. saved comes first so the opener can reload, and the report is created
// before this page is closed. No member is used after the close, and the two callers return right
// after this call.
void MockEntryScreen::openReport(const MockTest& mock) {
    Q_EMIT saved();
    auto* report = new MockAnalysisScreen(mock.id, mock);
    // The report takes this page's place: closing it returns to the opener.
    mock_nav::close(this);
    mock_nav::push(report);
}

// Creates the mock from the typed details, then finalizes it by the id the create returned.
// Success leaves through openReport; failure shows a message and gives the form back with its
// content.
QCoro::Task<> MockEntryScreen::saveManualMock() {
    // Stops a second click from creating the same mock twice while the first save is under way.
    if (_isSaving) co_return;
    QPointer<MockEntryScreen> self(this);
    _isSaving = true;
    renderManual();
    bool made = false; // the create has answered with a mock
    try {
        // Built before the first wait, so edits made during the save do not change what is sent.
        const Json payload = mock_entry::manualPayload(_manual, _title, _selectedSource, _sections);
        auto& service = MockService::instance();
        const MockTest created = co_await service.createMock(payload);
        made = true;
        const MockTest finalized = co_await service.finalizeMock(created.id);
        if (!self) co_return;
        // No render is needed here, since openReport closes the page.
        _isSaving = false;
        openReport(finalized);
        co_return;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A mock that was not made (the server refused it) is told even after the page has gone: nothing of it was
        // kept. A store that could not keep it has told that already.
        if (!self && (made || LocalSave::wasReported(failure))) co_return;
        // With the page open, each failure is shown. With the page gone, a refused create is still
        // shown, but a failed finalize after a successful create is not, because made is true by
        // then.
        entrySnack(QStringLiteral("Failed to create mock: ") + error_text::errorTextForm(failure));
        if (!self) co_return;
    }
    // Reached just after a failure with the page still open; success has already returned above.
    _isSaving = false;
    renderManual();
}

// Saves the confirmed scorecard in the same two steps as the manual tab, with its own busy flag,
// so one tab's save does not block the other. Without extracted data there is nothing to confirm
// and it returns.
QCoro::Task<> MockEntryScreen::saveExtractedOcrMock() {
    if (!_extractedData || _isSavingExtracted) co_return;
    QPointer<MockEntryScreen> self(this);
    _isSavingExtracted = true;
    renderOcr();
    bool made = false; // the create has answered with a mock
    try {
        // Copies what it needs from _extractedData before the first wait, so removing the picture
        // during the save does not affect the request.
        const Json payload = mock_entry::scorecardPayload(_ocr, *_extractedData);
        auto& service = MockService::instance();
        const MockTest created = co_await service.createMock(payload);
        made = true;
        const MockTest finalized = co_await service.finalizeMock(created.id);
        if (!self) co_return;
        _isSavingExtracted = false;
        openReport(finalized);
        co_return;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The rule of saveManualMock: once the page is gone, stay silent if the mock was made or
        // the store has already reported the failure.
        if (!self && (made || LocalSave::wasReported(failure))) co_return;
        entrySnack(QStringLiteral("Failed to save mock: ") + error_text::errorTextForm(failure));
        if (!self) co_return;
    }
    // The extracted data is still in place after a failure, so the user can confirm again without
    // another analysis.
    _isSavingExtracted = false;
    renderOcr();
}
