/*
 * Cuts a reply at newlines and sorts each line into a kind of block by testing its leading
 * characters in a fixed order. Bullets, numbered items and paragraphs then go through the span
 * scanner, which finds bold, italic and code in one pass from left to right. Headings skip that
 * scanner and just lose their double asterisks. No state is kept between calls, so a line's result
 * depends on that line alone.
 */
#include "screens/coach/CoachTextFormatter.h"

#include <vector>

namespace {

// What a pattern's "any character" does not cross.
bool coachIsLineTerminator(QChar c) {
    // U+2028 and U+2029 are Unicode's line and paragraph separators. They survive the split on
    // newline in blocks, so they can turn up inside a line.
    return c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029);
}

QString coachTrimRight(const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).isSpace()) --end;
    return s.left(end);
}

QString coachTrimLeft(const QString& s) {
    qsizetype start = 0;
    while (start < s.size() && s.at(start).isSpace()) ++start;
    return s.mid(start);
}

bool coachIsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

QList<CoachSpan> CoachTextFormatter::spans(const QString& text) {
    const qsizetype n = text.size();
    // For every position, where the next "*", "**", "`" and line terminator start (n: none). Built once from the
    // right, so each position is tried in constant time and an unclosed marker never rescans the line.
    std::vector<qsizetype> nextStar(size_t(n) + 2, n), nextPair(size_t(n) + 2, n), nextTick(size_t(n) + 2, n),
        nextStop(size_t(n) + 2, n);
    // The tables have n + 2 entries filled with n, so looking at i + 1 from the last character
    // finds "none" without a bounds test.
    for (qsizetype i = n - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        nextStar[size_t(i)] = c == u'*' ? i : nextStar[size_t(i) + 1];
        nextTick[size_t(i)] = c == u'`' ? i : nextTick[size_t(i) + 1];
        nextStop[size_t(i)] = coachIsLineTerminator(c) ? i : nextStop[size_t(i) + 1];
        nextPair[size_t(i)] = (c == u'*' && i + 1 < n && text.at(i + 1) == u'*') ? i : nextPair[size_t(i) + 1];
    }
    // The closing marker found from `from`, when no line terminator comes first.
    auto closing = [&](const std::vector<qsizetype>& next, qsizetype from) -> qsizetype {
        if (from > n) return -1;
        // from may equal n when the opening marker ends the text; the entry there is n, so the
        // answer is -1.
        const qsizetype at = next[size_t(from)];
        return at < n && nextStop[size_t(from)] >= at ? at : -1;
    };

    QList<CoachSpan> out;
    QString plain;
    auto flushPlain = [&] {
        if (!plain.isEmpty()) out.append({CoachSpan::Kind::Plain, plain});
        plain.clear();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        // Bold is tried before italic, or the first star of a pair would open an italic span. In
        // "**ab** c" the closing pair is at 4, so the text is mid(2, 2) and the scan goes on at 6.
        if (c == u'*' && i + 1 < n && text.at(i + 1) == u'*') {
            if (const qsizetype end = closing(nextPair, i + 2); end >= 0) {
                flushPlain();
                out.append({CoachSpan::Kind::Bold, text.mid(i + 2, end - i - 2)});
                i = end + 2;
                continue;
            }
        }
        if (c == u'*') {
            if (const qsizetype end = closing(nextStar, i + 1); end >= 0) {
                flushPlain();
                const QString inner = text.mid(i + 1, end - i - 1);
                // A pair with no closing pair arrives here with its second star as the closer:
                // "**ab" drops both stars and leaves "ab" plain.
                if (!inner.isEmpty()) out.append({CoachSpan::Kind::Italic, inner});
                i = end + 1;
                continue;
            }
        }
        if (c == u'`') {
            if (const qsizetype end = closing(nextTick, i + 1); end >= 0) {
                flushPlain();
                out.append({CoachSpan::Kind::Code, text.mid(i + 1, end - i - 1)});
                i = end + 1;
                continue;
            }
        }
        plain += c;
        ++i;
    }
    flushPlain();
    return out;
}

CoachBlock CoachTextFormatter::block(const QString& line) {
    const QString r = coachTrimRight(line);
    const QString t = coachTrimLeft(r);
    CoachBlock b;
    if (t.isEmpty()) {
        b.kind = CoachBlock::Kind::Gap;
        return b;
    }
    // Headings are tested on r, which keeps its leading spaces, so an indented "# x" is no
    // heading. Bullets and numbers are tested on t and may be indented.
    if (r.startsWith(u"### ")) {
        b.kind = CoachBlock::Kind::SmallHeading;
        b.text = r.mid(4).remove(QStringLiteral("**"));
        return b;
    }
    if (r.startsWith(u"## ") || r.startsWith(u"# ")) {
        qsizetype at = 0;
        while (at < r.size() && r.at(at) == u'#') ++at;
        while (at < r.size() && r.at(at).isSpace()) ++at;
        b.kind = CoachBlock::Kind::Heading;
        b.text = r.mid(at).remove(QStringLiteral("**"));
        return b;
    }
    if (t.startsWith(u"* ") || t.startsWith(u"- ") || t.startsWith(u"• ")) {
        b.kind = CoachBlock::Kind::Bullet;
        b.spans = spans(t.mid(2).trimmed());
        return b;
    }
    qsizetype digits = 0;
    while (digits < t.size() && coachIsDigit(t.at(digits))) ++digits;
    // After the right trim, "3." alone fails the length test and becomes a paragraph. For "12.
    // Read", digits is 2 and rest is 4, giving the badge "12" and the tail "Read".
    if (digits > 0 && digits + 1 < t.size() && t.at(digits) == u'.' && t.at(digits + 1).isSpace()) {
        b.kind = CoachBlock::Kind::Numbered;
        qsizetype rest = digits + 1;
        while (rest < t.size() && t.at(rest).isSpace()) ++rest;
        const QString tail = t.mid(rest);
        bool split = true;
        for (const QChar c : tail)
            if (coachIsLineTerminator(c)) split = false;
        if (split) {
            b.badge = t.left(digits);
            b.spans = spans(tail);
        } else {
            b.badge = QStringLiteral("•");
            b.spans = spans(r);
        }
        return b;
    }
    b.kind = CoachBlock::Kind::Paragraph;
    b.spans = spans(r);
    return b;
}

QList<CoachBlock> CoachTextFormatter::blocks(const QString& text) {
    QList<CoachBlock> out;
    for (const QString& line : text.split(u'\n')) out.append(block(line));
    return out;
}
