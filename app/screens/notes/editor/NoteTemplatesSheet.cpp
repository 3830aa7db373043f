/*
 * Fills a bottom sheet with a header and one clickable card for each entry noteTemplates() gives.
 * The constructor does all the building: prepareNoteSheet sets up the frame, then the header and
 * the cards are appended to the same column in reading order. The two static lookups turn a
 * template's accent and glyph into the colour and icon name its card is drawn with. A choice
 * travels from the card's click, through a handler holding its own copy of the template, to the
 * callback given at construction.
 */
#include "screens/notes/editor/NoteTemplatesSheet.h"
#include "screens/notes/editor/NoteEditorSheets.h"

#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One template's card: the tinted icon tile, the title with its category badge, the description.
class TemplateCard : public QPushButton {
public:
    // The button's own text stays empty and all its words sit in child labels, so the accessible
    // name and description have to be set by hand. The item is read only here; the card keeps just
    // its id, as a property.
    TemplateCard(const NoteTemplateItem& item, QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("noteTemplateCard"));
        setProperty("templateId", item.id);
        setAccessibleName(item.title);
        setAccessibleDescription(item.category + QStringLiteral(". ") + item.description);
        setCursor(Qt::PointingHandCursor);
        const QColor color = NoteTemplatesSheet::accentColor(item.color);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        auto* tile = new QLabel(this);
        tile->setFixedSize(40, 40);
        tile->setAlignment(Qt::AlignCenter);
        // A label leaves its background unpainted by default; without this the tint put in the
        // palette below would not show.
        tile->setAutoFillBackground(true);
        QPalette tilePalette = tile->palette();
        tilePalette.setColor(QPalette::Window, frame::withAlpha(color, 0.15));
        tile->setPalette(tilePalette);
        tile->setPixmap(Icon::pixmap(NoteTemplatesSheet::iconName(item.icon), 22, color, devicePixelRatioF()));
        row->addWidget(tile, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* titleRow = new QHBoxLayout();
        auto* title = frame::label(item.title, 14, 700, QStringLiteral("primary"), this);
        title->setWordWrap(true);
        titleRow->addWidget(title, 1);
        auto* badge = new QLabel(item.category, this);
        // Plain text keeps a label from guessing at markup, so a category holding angle brackets
        // would show them as typed.
        badge->setTextFormat(Qt::PlainText);
        badge->setObjectName(QStringLiteral("noteTemplateCategory"));
        badge->setAutoFillBackground(true);
        badge->setContentsMargins(6, 2, 6, 2);
        QPalette badgePalette = badge->palette();
        badgePalette.setColor(QPalette::Window, frame::withAlpha(color, 0.12));
        badgePalette.setColor(QPalette::WindowText, color);
        badge->setPalette(badgePalette);
        titleRow->addWidget(badge, 0, Qt::AlignTop);
        texts->addLayout(titleRow);
        auto* description = frame::label(item.description, 12, 500, QStringLiteral("secondary"), this);
        description->setWordWrap(true);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        // Has to come last, once the layout holds everything it measures. The 40 px tile with 12
        // px of margin above and below makes the result at least 64.
        setMinimumHeight(row->sizeHint().height());
    }
    // A push button measures its own text and icon, and both are empty here, so the size comes
    // from the layout. This relies on the constructor having installed one.
    [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // Replaces the style's button drawing altogether; the labels are child widgets and paint
    // themselves over this background. Keyboard focus shows only as a change of border colour.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool ring = FocusRing::shown(this);
        p.setPen(QPen(ring ? QColor::fromRgba(AppColors::Shade::sky400) : AppColors::getCardBorder(this), 1));
        p.setBrush(AppColors::getCardSurfaceLight(this));
        // A 1 px pen is centred on the outline, so the half pixel inset keeps it whole: at a width
        // of 300 the outline runs from 0.5 to 299.5 and the stroke covers 0 to 300.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};
} // namespace

// The switch has no default label, so a compiler that checks enum switches can point out an accent
// added later without a colour.
QColor NoteTemplatesSheet::accentColor(NoteTemplateItem::Accent accent) {
    switch (accent) {
    case NoteTemplateItem::Accent::sky: return QColor::fromRgba(AppColors::Shade::sky400);
    case NoteTemplateItem::Accent::orange: return QColor::fromRgba(AppColors::Shade::orange500);
    case NoteTemplateItem::Accent::violet: return QColor::fromRgba(AppColors::Shade::violet500);
    case NoteTemplateItem::Accent::red: return QColor::fromRgba(AppColors::Shade::red500);
    }
    // Reached only by a value that matches no case, which then looks like sky.
    return QColor::fromRgba(AppColors::Shade::sky400);
}

QString NoteTemplatesSheet::iconName(NoteTemplateItem::Glyph glyph) {
    switch (glyph) {
    case NoteTemplateItem::Glyph::openBook: return QStringLiteral("menu_book");
    case NoteTemplateItem::Glyph::layers: return QStringLiteral("layers");
    case NoteTemplateItem::Glyph::brain: return QStringLiteral("psychology");
    case NoteTemplateItem::Glyph::target: return QStringLiteral("gps_fixed");
    }
    // The same fallback as for colours: a glyph that matches no case gets the open book's icon.
    return QStringLiteral("menu_book");
}

NoteTemplatesSheet::NoteTemplatesSheet(std::function<void(const NoteTemplateItem&)> onTemplateSelected,
                                       QWidget* parent)
    : OverlayCard(Shape::BottomSheet, parent), _onTemplateSelected(std::move(onTemplateSelected)) {
    prepareNoteSheet(this, QStringLiteral("noteTemplatesSheet"), QStringLiteral("Study Templates"), 640,
                     QMargins(20, 10, 20, 24), 10);
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* tile = new QLabel(content);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setAutoFillBackground(true);
    const QColor sky = QColor::fromRgba(AppColors::Shade::sky400);
    QPalette tilePalette = tile->palette();
    tilePalette.setColor(QPalette::Window, frame::withAlpha(sky, 0.15));
    tile->setPalette(tilePalette);
    tile->setPixmap(Icon::pixmap(QStringLiteral("auto_awesome"), 22, sky, devicePixelRatioF()));
    header->addWidget(tile);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(frame::label(QStringLiteral("Study Templates"), 17, 800, QStringLiteral("primary"), content));
    auto* subtitle = frame::label(QStringLiteral("Jumpstart structured notes designed for competitive exams"), 12,
                                  500, QStringLiteral("secondary"), content);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    // The titles take all spare width, which holds the close button against the right edge.
    header->addLayout(titles, 1);
    auto* closeButton = frame::iconButton(QStringLiteral("close"), QStringLiteral("Close"),
                                          ThemeColor::TextSecondary, content, 20);
    closeButton->setObjectName(QStringLiteral("noteTemplatesClose"));
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    header->addWidget(closeButton, 0, Qt::AlignTop);
    column->addLayout(header);
    for (const NoteTemplateItem& item : noteTemplates()) {
        auto* card = new TemplateCard(item, content);
        // The item is captured by value, because the loop's reference names an element of a list
        // that need not outlive the loop.
        connect(card, &QPushButton::clicked, this, [this, item] {
            // Closed first: a dialog the choice opens shows over the page.
            const auto report = _onTemplateSelected;
            close();
            // The callback was copied to a local before closing, so this call does not read the
            // sheet's member afterwards. An empty callback is allowed: the sheet then closes and
            // reports nothing.
            if (report) report(item);
        });
        column->addWidget(card);
    }
    // Focus starts on Close and not on the first card, so a press of Space right after opening
    // dismisses the sheet and picks no template.
    setInitialFocus(closeButton);
}
