#pragma once
// A label of plain text whose size hints are measured once per text and look, for the whole program. QLabel lays
// its text out three times for a label's hints (preferred, one-line and narrowest sizes), again after every
// setText, and for a wrapped text again for every width a layout asks about; pages that build many labels of the
// same few texts (a week step, every visit of a screen) then pay for the text layouts of each label over and
// over. The hints are QLabel's own, kept under everything they depend on; rich, selectable and pixmap labels are
// measured by QLabel as before.
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <iterator>
#include <QMovie>
#include <QPicture>
#include <QPixmap>
#include <initializer_list>
#include <optional>
#include <utility>

class CachedHintLabel : public QLabel {
public:
    using QLabel::QLabel;

    [[nodiscard]] QSize sizeHint() const override { return hints().first; }
    [[nodiscard]] QSize minimumSizeHint() const override { return hints().second; }
    [[nodiscard]] int heightForWidth(int width) const override {
        const auto base = lookKey();
        if (!base || !wordWrap()) return QLabel::heightForWidth(width);
        static QHash<QString, int> measured;
        const QString key = *base + QStringLiteral("|w") + QString::number(width);
        if (const auto found = measured.constFind(key); found != measured.cend()) return *found;
        if (measured.size() > 4000) measured.clear();
        const int h = QLabel::heightForWidth(width);
        measured.insert(key, h);
        return h;
    }

    // Counts the changes of the fonts on offer (an application font added or removed): a measure taken before
    // one was taken with other glyphs, so it goes into every key.
    [[nodiscard]] static int fontGeneration() {
        static int generation = 0;
        static const bool watching = [] {
            if (qGuiApp) QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { ++generation; });
            return true;
        }();
        Q_UNUSED(watching);
        return generation;
    }

    // QFont::key for a font, kept per font (the key is spelled out anew on every call).
    [[nodiscard]] static QString fontKey(const QFont& font) {
        static QHash<QFont, QString> keys;
        if (const auto found = keys.constFind(font); found != keys.cend()) return *found;
        if (keys.size() > 200) keys.clear();
        return *keys.insert(font, font.key());
    }

    // A key for everything QLabel's measures of a label's plain text depend on: the text, the font and the numbers
    // of its look (alignment, wrapping, margins, limits, resolution, the fonts on offer), with the caller's own
    // numbers after them.
    [[nodiscard]] static QString measureKey(const QLabel& label, std::initializer_list<int> extra = {}) {
        const QMargins m = label.contentsMargins();
        const int numbers[] = {int(label.alignment()), int(label.wordWrap()), int(label.layoutDirection()), label.indent(),
                               label.margin(), label.frameWidth(), m.left(), m.top(), m.right(), m.bottom(),
                               label.minimumWidth(), label.minimumHeight(), label.maximumWidth(), label.logicalDpiY(),
                               fontGeneration()};
        const QString& shown = label.text();
        const QString& face = fontKey(label.font());
        // The numbers go in as two code units each rather than spelled out: the key is made on every measure.
        QString key;
        key.reserve(shown.size() + 1 + face.size() + 2 * qsizetype(std::size(numbers) + extra.size()));
        key += shown;
        key += QChar(0);
        key += face;
        const auto add = [&key](int n) {
            key += QChar(char16_t(quint32(n) & 0xFFFFu));
            key += QChar(char16_t(quint32(n) >> 16));
        };
        for (const int n : numbers) add(n);
        for (const int n : extra) add(n);
        return key;
    }

private:
    // Everything QLabel's measures of a plain text depend on, or nothing for a label it measures otherwise.
    [[nodiscard]] std::optional<QString> lookKey() const {
        ensurePolished(); // a style sheet may still change the font or the margins
        constexpr auto selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
        // (A label whose text was never set is measured as an empty box by QLabel, which keeps that size
        // through a change of font: it is left to QLabel.)
        if (text().isEmpty() || textFormat() != Qt::PlainText || (textInteractionFlags() & selectable) || buddy() || !pixmap().isNull() ||
            movie() || !picture().isNull())
            return std::nullopt;
        return measureKey(*this);
    }

    [[nodiscard]] std::pair<QSize, QSize> hints() const {
        const auto key = lookKey();
        if (!key) return {QLabel::sizeHint(), QLabel::minimumSizeHint()};
        static QHash<QString, std::pair<QSize, QSize>> measured;
        if (const auto found = measured.constFind(*key); found != measured.cend()) return *found;
        if (measured.size() > 4000) measured.clear();
        const std::pair<QSize, QSize> h{QLabel::sizeHint(), QLabel::minimumSizeHint()};
        measured.insert(*key, h);
        return h;
    }
};
