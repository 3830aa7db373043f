/*
 * Cuts note text into styled spans in two stages: spansParseLine recognises the line's form and
 * where its marker ends, then appendLineSpans emits the marker's span and hands the remainder to
 * spansInline for inline marks. Offsets are carried through, so a span's position refers to the
 * whole text although the matching works on one line. The public helpers classify and bulletColumn
 * use the same line parser, so they agree with the spans. The inline stage borrows a lookup table
 * held per thread, which is refilled for each line that may contain a mark.
 */
#include "models/notes/MarkdownSpans.h"

#include <array>
#include <utility>

namespace MarkdownSpans {

namespace {

// bulletAt stays -1 for every form but bullet, which is how bulletColumn can tell callers that
// there is nothing to replace.
struct SpanLineParts {
    LineForm form = LineForm::plain;
    int markerEnd = 0; // where the marker (or the leading white space and bullet) ends
    int bulletAt = -1;
};

bool spansIsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The first matching form wins. Headings and quotes must begin in column 0, while dividers,
// checklists, bullets and numbers may be indented. A heading needs its space, so "#x" falls
// through to plain, but a quote does not.
SpanLineParts spansParseLine(QStringView line) {
    const int n = int(line.size());
    if (line.startsWith(u"# ")) return {LineForm::heading1, 2};
    if (line.startsWith(u"## ")) return {LineForm::heading2, 3};
    if (line.startsWith(u"### ")) return {LineForm::heading3, 4};
    if (line.startsWith(u"> ")) return {LineForm::quote, 2};
    if (line.startsWith(u">")) return {LineForm::quote, 1};
    const QStringView trimmed = line.trimmed();
    if (trimmed == u"---" || trimmed == u"***") return {LineForm::divider, n};
    const bool checked = trimmed.startsWith(u"- [x]");
    // Checklists are tested before bullets because "- [ ]" also begins like a bullet. The first
    // "]" of the untrimmed line belongs to the marker, so indentation is counted in: "  - [x] a"
    // gives markerEnd 7, and the space after the bracket is left to the inline stage.
    if (checked || trimmed.startsWith(u"- [ ]"))
        return {checked ? LineForm::checkedItem : LineForm::openItem, int(line.indexOf(u']')) + 1};
    int i = 0;
    while (i < n && line[i].isSpace()) ++i;
    // White space must follow the character, so "*a*" stays available as italic. For "  - a" the
    // bullet is at 2 and markerEnd is 4, as the whole run of space is taken.
    if (i < n && (line[i] == u'-' || line[i] == u'*') && i + 1 < n && line[i + 1].isSpace()) {
        int end = i + 1;
        while (end < n && line[end].isSpace()) ++end;
        return {LineForm::bullet, end, i};
    }
    int d = i;
    while (d < n && spansIsDigit(line[d])) ++d;
    // Only one white space character belongs to a number's marker: "12. a" has d at 2 and
    // markerEnd at 4. Digits without the dot and space remain plain text.
    if (d > i && d + 1 < n && line[d] == u'.' && line[d + 1].isSpace()) return {LineForm::numbered, d + 2};
    return {LineForm::plain, 0};
}

void spansPush(std::vector<Span>& out, int start, int length, LineStyle line, Mark mark) {
    // Empty pieces are dropped here, so callers can push the text before, inside and after a
    // marker without testing each length.
    if (length > 0) out.push_back({start, length, line, mark});
}

// The next position at or after i holding each marker character (n when there is none), filled in one
// backward pass, so every mark test below is constant time and a line is styled in time linear in its length.
// The table is reused between lines: restyling allocates nothing once it has grown to the longest line.
struct SpansNextMarker {
    // The table needs n + 1 rows: row n is the "none" answer from which the backward pass copies.
    // All instances on a thread share the buffer, so building a second one overwrites the first;
    // use only one at a time.
    explicit SpansNextMarker(QStringView text) : n(int(text.size())) {
        static thread_local std::vector<std::array<int, 4>> buffer;
        if (buffer.size() < size_t(n) + 1) buffer.resize(size_t(n) + 1);
        next = buffer.data();
        next[n] = {n, n, n, n};
        for (int i = n - 1; i >= 0; --i) {
            next[i] = next[i + 1];
            for (size_t k = 0; k < kChars.size(); ++k)
                if (text[i] == kChars[k]) next[i][k] = i;
        }
    }
    int after(size_t kind, int i) const { return i >= n ? n : next[i][kind]; }
    // The positions in this array are the kind numbers that spansMatchAt passes to after();
    // reordering them means changing those calls too.
    static constexpr std::array<char16_t, 4> kChars{u'*', u'=', u'~', u'`'};
    int n;
    std::array<int, 4>* next = nullptr;
};

struct SpansMatch {
    int markerLength = 0;
    int end = 0; // one past the closing marker
    Mark mark = Mark::none;
};

// The mark starting at i, alternatives in the order bold italic, bold, italic, highlight, strike, code.
SpansMatch spansMatchAt(QStringView t, const SpansNextMarker& next, int i) {
    const int n = int(t.size());
    const auto run = [&](int at, char16_t c, int count) {
        if (at + count > n) return false;
        for (int k = 0; k < count; ++k)
            if (t[at + k] != c) return false;
        return true;
    };
    const auto tryMark = [&](size_t kind, char16_t c, int count, Mark mark) -> SpansMatch {
        if (!run(i, c, count)) return {};
        const int innerStart = i + count;
        // Only the nearest marker character is considered as the close. It must leave at least one
        // character inside and begin a full closing run: in "**a*b**" the lone star at 3 makes the
        // bold attempt at 0 fail, and the scan then finds the italic "*a*" from position 1.
        const int close = next.after(kind, innerStart);
        if (close <= innerStart || close >= n || !run(close, c, count)) return {};
        return {count, close + count, mark};
    };
    const char16_t c = t[i].unicode();
    if (c == u'*') {
        static constexpr std::array<std::pair<int, Mark>, 3> kStars{
            {{3, Mark::boldItalic}, {2, Mark::bold}, {1, Mark::italic}}};
        // At most one count can fit at a position, since a further star right after the opening
        // run puts close at innerStart. "**a**" fails for three, matches for two and would fail
        // for one.
        for (const auto& [count, mark] : kStars)
            if (SpansMatch m = tryMark(0, u'*', count, mark); m.markerLength) return m;
    } else if (c == u'=') {
        return tryMark(1, u'=', 2, Mark::highlight);
    } else if (c == u'~') {
        return tryMark(2, u'~', 2, Mark::strike);
    } else if (c == u'`') {
        return tryMark(3, u'`', 1, Mark::code);
    }
    return {};
}

void spansInline(QStringView text, int offset, LineStyle style, std::vector<Span>& out) {
    const int n = int(text.size());
    // A single "=" or "~" never forms a mark, so those are looked for in pairs. Without any
    // candidate the text becomes one span and the table is not built.
    if (!text.contains(u'*') && !text.contains(u'`') && !text.contains(u"==") && !text.contains(u"~~")) {
        spansPush(out, offset, n, style, Mark::none);
        return;
    }
    const SpansNextMarker next(text);
    int plainFrom = 0;
    int i = 0;
    while (i < n) {
        const SpansMatch m = spansMatchAt(text, next, i);
        if (!m.markerLength) {
            ++i;
            continue;
        }
        // For "a **b** c" the match starts at 2 and ends at 7, giving plain 0-2, hidden 2-4, bold
        // 4-5, hidden 5-7, and plain 7-9 after the loop. Together the pieces leave no gap and no
        // overlap.
        spansPush(out, offset + plainFrom, i - plainFrom, style, Mark::none);
        spansPush(out, offset + i, m.markerLength, style, Mark::hidden);
        spansPush(out, offset + i + m.markerLength, m.end - i - 2 * m.markerLength, style, m.mark);
        spansPush(out, offset + m.end - m.markerLength, m.markerLength, style, Mark::hidden);
        // Scanning resumes after the closing marker, so the inside of a mark is not searched again
        // and marks do not nest.
        i = plainFrom = m.end;
    }
    spansPush(out, offset + plainFrom, n - plainFrom, style, Mark::none);
}

// The style of the line's rest (and its line break).
LineStyle spansRestStyle(LineForm form) {
    switch (form) {
    case LineForm::heading1: return LineStyle::heading1;
    case LineForm::heading2: return LineStyle::heading2;
    case LineForm::heading3: return LineStyle::heading3;
    case LineForm::quote: return LineStyle::quote;
    case LineForm::divider: return LineStyle::divider;
    case LineForm::checkedItem: return LineStyle::checkedItem;
    case LineForm::openItem: return LineStyle::openItem;
    case LineForm::plain:
    case LineForm::bullet:
    case LineForm::numbered: return LineStyle::base;
    }
    return LineStyle::base;
}

} // namespace

LineForm classify(QStringView line) { return spansParseLine(line).form; }

int bulletColumn(QStringView line) { return spansParseLine(line).bulletAt; }

void appendLineSpans(QStringView line, int offset, std::vector<Span>& out) {
    const SpanLineParts parts = spansParseLine(line);
    const LineStyle rest = spansRestStyle(parts.form);
    const int n = int(line.size());
    switch (parts.form) {
    case LineForm::heading1:
    case LineForm::heading2:
    case LineForm::heading3:
    case LineForm::quote:
        spansPush(out, offset, parts.markerEnd, rest, Mark::hidden);
        break;
    case LineForm::divider:
        spansPush(out, offset, n, rest, Mark::none);
        return;
    case LineForm::checkedItem:
    case LineForm::openItem:
        spansPush(out, offset, parts.markerEnd, rest, Mark::checkMarker);
        break;
    case LineForm::bullet:
        // Indentation before the bullet gets its own unmarked span, so that the bullet mark starts
        // exactly on the character that is drawn as the glyph.
        spansPush(out, offset, parts.bulletAt, rest, Mark::none);
        spansPush(out, offset + parts.bulletAt, parts.markerEnd - parts.bulletAt, rest, Mark::bullet);
        break;
    case LineForm::numbered:
        spansPush(out, offset, parts.markerEnd, rest, Mark::number);
        break;
    case LineForm::plain:
        break;
    }
    spansInline(line.mid(parts.markerEnd), offset + parts.markerEnd, rest, out);
}

std::vector<Span> lineSpans(QStringView line) {
    std::vector<Span> out;
    appendLineSpans(line, 0, out);
    return out;
}

std::vector<Span> textSpans(const QString& text) {
    if (text.isEmpty()) return {Span{}};
    std::vector<Span> out;
    const QStringView view(text);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = view.indexOf(u'\n', start);
        const QStringView line = view.mid(start, (end < 0 ? view.size() : end) - start);
        appendLineSpans(line, int(start), out);
        if (end < 0) break;
        // The last line has no break and leaves the loop before this. For "a\n" the spans are 0-1
        // and the break 1-2; the empty line after it adds nothing.
        out.push_back({int(end), 1, spansRestStyle(classify(line)), Mark::none});
        start = end + 1;
    }
    return out;
}

QString displayText(const QString& text) {
    QString out = text;
    qsizetype start = 0;
    while (start <= out.size()) {
        const qsizetype end = out.indexOf(u'\n', start);
        const qsizetype stop = end < 0 ? out.size() : end;
        const int bullet = bulletColumn(QStringView(out).mid(start, stop - start));
        // One UTF-16 unit replaces another, so the length is unchanged and spans computed from the
        // original text also fit the displayed one. The line view is made anew for each line
        // because this write can detach the string's storage.
        if (bullet >= 0) out[start + bullet] = QChar(kBulletGlyph);
        if (end < 0) break;
        start = end + 1;
    }
    return out;
}

} // namespace MarkdownSpans
