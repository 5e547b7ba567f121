/*
 * Measures, wraps, shortens and paints styled text with inline images. The runs are flattened into
 * paragraphs of words, the words are wrapped into lines, and layoutText keeps as many lines as the
 * limit and the height allow before it cuts the last one. Size queries, the search for a font
 * scale and painting all go through layoutText, so what is measured matches what is drawn. A width
 * or height of zero or less means no bound there, which callers use on purpose. No layout is
 * stored between calls; each one is built afresh from the current text and font.
 */
#include "platform/ui/Label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

namespace ui {

namespace {

// Infinity lets the comparisons with a width or height stand as they are, with no special case for
// a missing bound.
constexpr qreal Unbounded = std::numeric_limits<qreal>::infinity();
// Room for rounding in comparisons of widths that were summed piece by piece.
constexpr qreal Slack = 0.01;

bool isParagraphBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QChar(0x2028) || c == QChar(0x2029) || c == QLatin1Char('\r');
}

// Whether a word too wide for a line may break between text[pos - 1] and
// text[pos]: after a separator of the parts of a name ("long_lecture",
// "2024-05-01", "a/b") or before a dot ("long_lecture" | ".mp4") or an
// opening bracket.
bool isSoftBreak(const QString& text, int pos)
{
    // The two ends of the text are no breaks, as one of the pieces would be empty.
    if (pos <= 0 || pos >= text.size())
        return false;
    const QChar before = text.at(pos - 1);
    const QChar after = text.at(pos);
    if (after.isSpace())
        return false;
    static const QString breakAfter = QStringLiteral("_-/\\,;:+&=~|)]}\u2010\u2013\u2014");
    static const QString breakBefore = QStringLiteral(".([{");
    // The last test keeps a run of dots or opening brackets together: "..." may be parted from the
    // letter before it, but not between its dots.
    return breakAfter.contains(before) || (breakBefore.contains(after) && !breakBefore.contains(before));
}

// One piece of a line: text in one font and colour, or an inline image.
struct Fragment {
    QString text;
    QFont font;
    QColor color; // invalid: the label's text colour
    QImage image;
    QSizeF imageSize;
    qreal width = 0;
    qreal trailingSpace = 0; // width of trailing white space within `width`

    bool isImage() const { return !image.isNull(); }
};

struct Line {
    QList<Fragment> fragments;
    qreal ascent = 0;
    qreal descent = 0;
    qreal leading = 0;
    QFont emptyFont; // metrics of a line without fragments

    qreal height() const { return ascent + descent + leading; }
    // Width without the white space at the end of the line.
    qreal width() const
    {
        // White space can be spread over several fragments, so the loop goes on backwards past
        // each fragment that is all blank and stops at the first with something visible. Widths 30
        // and 5, the second all blank, give 35 - 5 = 30. An image has no trailing space and ends
        // the loop too.
        qreal w = 0;
        for (const Fragment& f : fragments)
            w += f.width;
        for (auto it = fragments.crbegin(); it != fragments.crend(); ++it) {
            w -= it->trailingSpace;
            if (it->trailingSpace < it->width)
                break;
        }
        return qMax<qreal>(0, w);
    }
};

} // namespace

// The result of one layoutText call. It holds only the lines to be shown, already shortened, and
// `size` is their visible extent with the width held to the bound, which is why a line that is too
// wide needs its own flag.
struct Label::Layout {
    QList<Line> lines;
    QSizeF size;
    bool truncated = false; // content was left out or cut short
    bool overflows = false; // a line is wider than the width
};

namespace {

// Builds the lines of an attributed string for one width and font scale.
class LineBuilder {
public:
    LineBuilder(const AttributedString& text, const QFont& baseFont, const QPaintDevice* device, qreal scale)
        : m_text(text)
        , m_baseFont(baseFont)
        , m_device(device)
        , m_scale(scale)
    {
    }

    QFont fontFor(const AttributedString::Run& run) const
    {
        // A run without a font of its own takes the label's, so a change of the label's font
        // reaches just those runs.
        QFont f = run.font ? *run.font : m_baseFont;
        if (m_scale != 1.0) {
            // A font set in pixels reports no point size, and systemFont sets whole sizes in
            // pixels. It is converted first: 16 pixels at 96 dpi are 12 points, which a scale of
            // 0.5 turns into 6. The floor of 0.5 keeps the size positive, as Qt requires.
            qreal points = f.pointSizeF();
            if (points <= 0)
                points = f.pixelSize() * 72.0 / qMax(1, m_device->logicalDpiY());
            f.setPointSizeF(qMax<qreal>(0.5, points * m_scale));
        }
        return f;
    }

    qreal advance(const QFont& font, const QString& text) const
    {
        return QFontMetricsF(font, m_device).horizontalAdvance(text);
    }

    Fragment textFragment(const QString& text, const QFont& font, const QColor& color) const
    {
        Fragment f;
        f.text = text;
        f.font = font;
        f.color = color;
        f.width = advance(font, text);
        int end = int(text.size());
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        // For text that is all blank, left(0) measures nothing and trailingSpace equals width. The
        // loops that strip white space from the end of a line or word depend on that equality to
        // move on to the fragment before.
        if (end < text.size())
            f.trailingSpace = f.width - advance(font, text.left(end));
        return f;
    }

    // A word: the text between two line-break opportunities, in pieces by run.
    using Word = QList<Fragment>;

    struct Paragraph {
        QList<Word> words;
        QFont font; // for an empty paragraph's height
    };

    QList<Paragraph> paragraphs() const
    {
        // Flatten into one string with the run of each character.
        QString all;
        // One entry for each UTF-16 unit of `all`, so that both share an index. An attachment puts
        // in a single placeholder character, which keeps the two in step.
        QList<int> runOf;
        const auto& runs = m_text.runs();
        for (int r = 0; r < runs.size(); ++r) {
            const auto& run = runs.at(r);
            const QString part = run.isAttachment() ? QString(AttributedString::AttachmentCharacter) : run.text;
            all += part;
            for (int i = 0; i < part.size(); ++i)
                runOf.append(r);
        }
        QList<Paragraph> result;
        int start = 0;
        // Runs one step past the end, so the last paragraph is closed without a break after it.
        // "a\n" therefore gives two paragraphs, "a" and an empty one, and the empty one still
        // takes up a line.
        for (int i = 0; i <= all.size(); ++i) {
            if (i < all.size() && !isParagraphBreak(all.at(i)))
                continue;
            // "\r\n" is one break.
            if (i < all.size() && all.at(i) == QLatin1Char('\r') && i + 1 < all.size() && all.at(i + 1) == QLatin1Char('\n')) {
                result.append(paragraph(all, runOf, start, i));
                start = i + 2;
                // Together with the loop's own ++i this steps over the '\n', which would otherwise
                // close a second, empty paragraph.
                ++i;
                continue;
            }
            result.append(paragraph(all, runOf, start, i));
            start = i + 1;
        }
        return result;
    }

    Paragraph paragraph(const QString& all, const QList<int>& runOf, int start, int end) const
    {
        Paragraph p;
        const auto& runs = m_text.runs();
        // For an empty paragraph, `start` is the position of the break character itself, so a
        // blank line is as tall as the font of its break. After a break at the very end there is
        // no such character, and the last run's font is used.
        if (start < runOf.size())
            p.font = fontFor(runs.at(runOf.at(start)));
        else if (!runOf.isEmpty())
            p.font = fontFor(runs.at(runOf.last()));
        else
            p.font = fontFor(AttributedString::Run());
        if (end <= start)
            return p;
        const QString text = all.mid(start, end - start);
        // Line-break opportunities come after white space, not before it, so each word carries its
        // own trailing blanks. Positions found here are relative to the paragraph; adding `start`
        // leads back to runOf.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        int wordStart = 0;
        auto addWord = [&](int from, int to) {
            Word word;
            int i = from;
            // Cuts the word where the run changes. A word that is half bold becomes two fragments
            // of one Word, so a change of style alone does not create a place to break the line.
            while (i < to) {
                const int r = runOf.at(start + i);
                int j = i;
                while (j < to && runOf.at(start + j) == r)
                    ++j;
                const auto& run = runs.at(r);
                if (run.isAttachment()) {
                    Fragment f;
                    f.image = run.attachment;
                    f.imageSize = run.attachmentBounds();
                    f.font = fontFor(run);
                    f.width = f.imageSize.width();
                    word.append(f);
                } else {
                    word.append(textFragment(text.mid(i, j - i), fontFor(run), run.color.value_or(QColor())));
                }
                i = j;
            }
            if (!word.isEmpty())
                p.words.append(word);
        };
        // toNextBoundary returns -1 when there are no more boundaries, which ends the loop; any
        // text left after the last one found is added below.
        for (int pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
            addWord(wordStart, pos);
            wordStart = pos;
        }
        if (wordStart < text.size())
            addWord(wordStart, int(text.size()));
        return p;
    }

    static qreal wordWidth(const Word& word, bool withTrailingSpace)
    {
        qreal w = 0;
        for (const Fragment& f : word)
            w += f.width;
        // The same stripping as in Line::width(), so that wrapping judges a word by what will be
        // visible at the end of a line.
        if (!withTrailingSpace) {
            for (auto it = word.crbegin(); it != word.crend(); ++it) {
                w -= it->trailingSpace;
                if (it->trailingSpace < it->width)
                    break;
            }
        }
        return w;
    }

    // The longest start of `f` (whole characters) at most `room` wide; at
    // least one character when `atLeastOne`.
    int fittingPrefix(const Fragment& f, qreal room, bool atLeastOne) const
    {
        // Measures ever longer prefixes instead of adding up single characters, since kerning and
        // shaping make the two differ. Grapheme boundaries keep surrogate pairs and combining
        // marks whole.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, f.text);
        int best = 0;
        for (int pos = graphemes.toNextBoundary(); pos > 0; pos = graphemes.toNextBoundary()) {
            if (advance(f.font, f.text.left(pos)) <= room + Slack)
                best = pos;
            else {
                // Taking one character even though it is too wide is what guarantees that wrap()
                // makes progress on a very narrow line.
                if (best == 0 && atLeastOne)
                    best = pos;
                break;
            }
        }
        return best;
    }

    Fragment prefix(const Fragment& f, int length) const
    {
        return textFragment(f.text.left(length), f.font, f.color);
    }
    Fragment suffix(const Fragment& f, int from) const { return textFragment(f.text.mid(from), f.font, f.color); }

    // Works out the line's height from its fragments, so it has to run again whenever these
    // change. The paragraph's font counts only for a line without fragments, and is remembered for
    // truncate().
    void finish(Line& line, const QFont& paragraphFont) const
    {
        line.emptyFont = paragraphFont;
        line.ascent = line.descent = line.leading = 0;
        auto account = [&](const QFont& font) {
            const QFontMetricsF fm(font, m_device);
            line.ascent = qMax(line.ascent, fm.ascent());
            line.descent = qMax(line.descent, fm.descent());
            line.leading = qMax(line.leading, fm.leading());
        };
        if (line.fragments.isEmpty())
            account(paragraphFont);
        for (const Fragment& f : std::as_const(line.fragments)) {
            account(f.font);
            // An image stands on the baseline, so its whole height goes into the ascent and none
            // into the descent.
            if (f.isImage())
                line.ascent = qMax(line.ascent, f.imageSize.height());
        }
    }

    // A line together with the place in the paragraph where it began, which layoutText needs to
    // gather the rest of the paragraph again for the last line shown.
    struct Wrapped {
        Line line;
        int firstWord = 0; // the word the line starts in
        bool startsWord = true; // false: it starts inside a word broken between characters
    };

    // Wraps a paragraph's words into lines no wider than `width`; a word too
    // wide for a line of its own is broken between characters.
    QList<Wrapped> wrap(const Paragraph& p, qreal width) const
    {
        QList<Wrapped> lines;
        Wrapped line;
        qreal used = 0; // width of the line including trailing space
        // Closes the current line and opens the next. The arguments describe the start of the next
        // line, not of the one being closed.
        auto newLine = [&](int nextWord, bool nextStartsWord) {
            finish(line.line, p.font);
            lines.append(line);
            line = Wrapped();
            line.firstWord = nextWord;
            line.startsWord = nextStartsWord;
            used = 0;
        };
        for (int w = 0; w < p.words.size(); ++w) {
            Word word = p.words.at(w);
            const qreal visible = wordWidth(word, false);
            // Only the visible part of the word has to fit; its trailing blank may hang over. At
            // width 100 with 60 used, a word of 40 plus a blank of 5 still fits, and the 105 then
            // used sends the next visible word to a new line.
            if (!line.line.fragments.isEmpty() && used + visible > width + Slack)
                newLine(w, true);
            if (line.line.fragments.isEmpty() && visible > width + Slack) {
                // Break the word between characters.
                while (!word.isEmpty() && wordWidth(word, false) > width + Slack) {
                    qreal acc = 0;
                    int k = 0;
                    // Takes the fragments that fit whole; the one at k is the first that does not,
                    // and it is the one to be split.
                    while (k < word.size() && acc + word.at(k).width - word.at(k).trailingSpace <= width + Slack) {
                        acc += word.at(k).width;
                        ++k;
                    }
                    QList<Fragment> piece = word.mid(0, k);
                    Word rest = word.mid(k);
                    if (!rest.isEmpty()) {
                        const Fragment& f = rest.first();
                        if (f.isImage()) {
                            // An image cannot be split. Alone on a line it is taken although too
                            // wide, or the loop would never end; after other pieces it waits for
                            // the next line.
                            if (piece.isEmpty()) {
                                piece.append(f);
                                rest.removeFirst();
                            }
                        } else {
                            // A character is forced only onto a line that is still empty. Behind
                            // other pieces the result may be 0, and the line then ends before this
                            // fragment.
                            int n = fittingPrefix(f, width - acc, piece.isEmpty());
                            // A separator inside the word is a better place than any letter.
                            if (n > 0 && n < f.text.size()) {
                                // Searches back from the longest prefix that fits. If 7 characters
                                // of "long_lecture" fit, the break moves to 5, after the
                                // underscore; without a separator it stays at 7. Only this
                                // fragment is searched, not the pieces before it.
                                for (int at = n; at > 0; --at) {
                                    if (isSoftBreak(f.text, at)) {
                                        n = at;
                                        break;
                                    }
                                }
                            }
                            if (n > 0) {
                                piece.append(prefix(f, n));
                                if (n < f.text.size())
                                    rest.first() = suffix(f, n);
                                else
                                    rest.removeFirst();
                            }
                        }
                    }
                    line.line.fragments = piece;
                    // With something left over, the next line starts inside word w, and startsWord
                    // is false; otherwise it starts cleanly at the word after.
                    newLine(rest.isEmpty() ? w + 1 : w, rest.isEmpty());
                    word = rest;
                }
                if (word.isEmpty())
                    continue;
            }
            // Also reached with the tail of a broken word, so the words that follow can share its
            // line.
            line.line.fragments.append(word);
            used += wordWidth(word, true);
        }
        // An empty paragraph gets one line without fragments, which gives a blank line its height.
        // When the last word was used up by breaking, nothing is pending and no extra line is
        // added.
        if (!line.line.fragments.isEmpty() || lines.isEmpty())
            newLine(int(p.words.size()), true);
        return lines;
    }

    // The whole of a paragraph's words from word `from` on, as one line.
    Line restAsOneLine(const Paragraph& p, int fromWord) const
    {
        // The result may be far wider than the label; cutting it is left to truncate().
        Line line;
        for (int i = fromWord; i < p.words.size(); ++i)
            line.fragments.append(p.words.at(i));
        finish(line, p.font);
        return line;
    }

    // Shortens a line to `width` ending in "…" (always adding it when `force`).
    bool truncate(Line& line, qreal width, bool force) const
    {
        if (!force && line.width() <= width + Slack)
            return false;
        // Drop white space at the end: the ellipsis follows the last visible character.
        while (!line.fragments.isEmpty()) {
            Fragment& last = line.fragments.last();
            if (last.isImage())
                break;
            int end = int(last.text.size());
            while (end > 0 && last.text.at(end - 1).isSpace())
                --end;
            if (end == last.text.size())
                break;
            // A fragment that is all blank goes entirely, and the loop then looks at the one
            // before it, which may end in white space too.
            if (end == 0)
                line.fragments.removeLast();
            else
                last = prefix(last, end);
        }
        QFont ellipsisFont = line.fragments.isEmpty() ? line.emptyFont : line.fragments.last().font;
        QColor ellipsisColor = line.fragments.isEmpty() ? QColor() : line.fragments.last().color;
        const QString ellipsis(QChar(0x2026));
        QList<Fragment> kept;
        qreal acc = 0;
        for (const Fragment& f : std::as_const(line.fragments)) {
            // The ellipsis is measured in the font of the fragment at hand, since it takes on the
            // style of the last one it follows. At width 100 with an ellipsis of 10, a fragment of
            // 60 fits the room of 90 and is kept; the next has a room of 100 - 60 - 10 = 30 and is
            // cut to that.
            const qreal room = width - acc - advance(f.font, ellipsis);
            if (f.width <= room + Slack) {
                kept.append(f);
                acc += f.width;
                ellipsisFont = f.font;
                ellipsisColor = f.color;
                continue;
            }
            // An image that does not fit is left out whole, and the ellipsis keeps the style of
            // the fragment before it.
            if (!f.isImage()) {
                int n = fittingPrefix(f, room, false);
                while (n > 0 && f.text.at(n - 1).isSpace())
                    --n;
                if (n > 0)
                    kept.append(prefix(f, n));
                ellipsisFont = f.font;
                ellipsisColor = f.color;
            }
            // Nothing after the first fragment that does not fit may be kept, even if it is narrow
            // enough, or text would be missing in the middle.
            break;
        }
        // Added whatever the room, so on a line narrower than the ellipsis the result is still
        // wider than `width`.
        kept.append(textFragment(ellipsis, ellipsisFont, ellipsisColor));
        line.fragments = kept;
        // The height is worked out again, because a tall font or image may just have been cut
        // away.
        finish(line, line.emptyFont);
        return true;
    }

private:
    // Held by reference, as the device is by pointer, so both have to outlive the builder. In
    // layoutText they are the label's own text and the label itself, and the builder is a local.
    const AttributedString& m_text;
    QFont m_baseFont;
    const QPaintDevice* m_device;
    qreal m_scale;
};

} // namespace

Label::Label(QWidget* parent)
    : QWidget(parent)
{
    setFont(systemFont(17));
}

QFont Label::systemFont(qreal size, bool italic, bool bold)
{
    QFont f = QGuiApplication::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // setPixelSize takes whole numbers only, so a fractional size goes through points instead:
    // 12.5 at 96 dpi becomes 9.375 points.
    if (size == std::round(size))
        f.setPixelSize(qMax(1, int(size)));
    else
        f.setPointSizeF(qMax<qreal>(0.5, size * 72.0 / (dpi > 0 ? dpi : 96.0)));
    f.setItalic(italic);
    f.setBold(bold);
    return f;
}

Label::Label(const QString& text, QWidget* parent)
    : Label(parent)
{
    setText(text);
}

QString Label::text() const { return m_text.string(); }

void Label::setText(const QString& text)
{
    // Replaces the whole attributed text, so the fonts, colours and images of earlier runs go with
    // it.
    m_text = AttributedString(text);
    updateGeometry();
    update();
}

void Label::setAttributedText(const AttributedString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void Label::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void Label::setShadowColor(const QColor& color)
{
    m_shadowColor = color;
    update();
}

void Label::setShadowOffset(const QPointF& offset)
{
    m_shadowOffset = offset;
    update();
}

void Label::setTextAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped, since paintEvent centres the block of lines vertically in any
    // case.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void Label::setNumberOfLines(int lines)
{
    // Zero stands for no limit, and negative values are turned into it.
    m_numberOfLines = qMax(0, lines);
    updateGeometry();
    update();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    m_lineBreakMode = mode;
    updateGeometry();
    update();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    // Size hints are measured at full scale, so this setting does not touch them and a repaint is
    // enough; the same goes for the minimum factor.
    m_adjustsFontSize = adjusts;
    update();
}

void Label::setMinimumScaleFactor(qreal factor)
{
    m_minimumScaleFactor = qBound<qreal>(0, factor, 1);
    update();
}

void Label::setClipsToBounds(bool clips)
{
    m_clipsToBounds = clips;
    update();
}

Label::Layout Label::layoutText(qreal width, qreal height, qreal scale) const
{
    Layout layout;
    layout.size = QSizeF(0, 0);
    if (m_text.isEmpty())
        return layout;
    const qreal w = width > 0 ? width : Unbounded;
    const qreal h = height > 0 ? height : Unbounded;
    LineBuilder builder(m_text, font(), this, scale);
    const auto paragraphs = builder.paragraphs();

    // Every line the text would take, and where each starts.
    struct Placed {
        LineBuilder::Wrapped wrapped;
        int paragraph;
    };
    QList<Placed> all;
    for (int p = 0; p < paragraphs.size(); ++p) {
        for (const auto& wrapped : builder.wrap(paragraphs.at(p), w))
            all.append({ wrapped, p });
    }

    // How many lines show: the line limit, then the height.
    int count = int(all.size());
    if (m_numberOfLines > 0)
        count = qMin(count, m_numberOfLines);
    if (h < Unbounded) {
        qreal total = 0;
        int fit = 0;
        // The first line is taken even when it is taller than the height, so some text is shown.
        // With lines of 20 and a height of 50, two are kept, as a third would need 60.
        while (fit < count && (fit == 0 || total + all.at(fit).wrapped.line.height() <= h + Slack)) {
            total += all.at(fit).wrapped.line.height();
            ++fit;
        }
        count = fit;
    }
    layout.truncated = count < all.size();
    for (int i = 0; i < count; ++i)
        layout.lines.append(all.at(i).wrapped.line);

    if (layout.truncated && m_lineBreakMode != LineBreakMode::WordWrap) {
        // The last line shown takes the rest of its paragraph, cut at the width.
        const Placed& last = all.at(count - 1);
        // Index `count` exists because truncated means that lines were left over, and count - 1
        // exists because both limits keep at least one line.
        const Placed& next = all.at(count);
        if (next.paragraph == last.paragraph) {
            const auto& paragraph = paragraphs.at(last.paragraph);
            Line rest;
            if (last.wrapped.startsWord) {
                // Starts again from the line's first word instead of adding to what was wrapped.
                // With "one two" above "three four" and one line allowed, the line becomes "one
                // two three four", and the cut can fall inside "three" rather than after "two".
                rest = builder.restAsOneLine(paragraph, last.wrapped.firstWord);
            } else {
                // It begins inside a word too long for a line: keep the pieces as wrapped.
                for (int i = count - 1; i < all.size() && all.at(i).paragraph == last.paragraph; ++i)
                    rest.fragments.append(all.at(i).wrapped.line.fragments);
                builder.finish(rest, paragraph.font);
            }
            layout.lines.last() = rest;
        }
        // When the next line belongs to another paragraph, the last one shown may well fit, and a
        // forced ellipsis is then the only sign that more follows.
        if (m_lineBreakMode == LineBreakMode::TruncateTail)
            builder.truncate(layout.lines.last(), w, next.paragraph != last.paragraph);
    } else if (m_lineBreakMode == LineBreakMode::TruncateTail && !layout.lines.isEmpty()) {
        // With no line left out, the last can still be too wide, for example with an image wider
        // than the label, which wrap() cannot split.
        if (builder.truncate(layout.lines.last(), w, false))
            layout.truncated = true;
    }

    qreal maxWidth = 0;
    qreal totalHeight = 0;
    for (const Line& line : std::as_const(layout.lines)) {
        maxWidth = qMax(maxWidth, line.width());
        totalHeight += line.height();
    }
    // Compared before the size is held to `w` below, which would hide the excess.
    layout.overflows = maxWidth > w + Slack;
    layout.size = QSizeF(qMin(maxWidth, w), totalHeight);
    return layout;
}

qreal Label::actualScaleFactor() const { return actualScaleFactor(width()); }

qreal Label::actualScaleFactor(qreal width) const
{
    if (!m_adjustsFontSize || m_text.isEmpty() || width <= 0)
        return 1;
    // With one line only the width counts; with more the text must also fit the height.
    const qreal h = m_numberOfLines == 1 ? 0 : height();
    auto fits = [&](qreal scale) {
        const Layout l = layoutText(width, h, scale);
        return !l.truncated && !l.overflows;
    };
    if (fits(1))
        return 1;
    // The floor of 0.05 keeps the search away from a scale of zero when the minimum factor is 0.
    // If even this scale does not fit, it is used all the same, and the layout shortens the text.
    const qreal lowest = qMax<qreal>(m_minimumScaleFactor, 0.05);
    if (!fits(lowest))
        return lowest;
    qreal good = lowest;
    qreal bad = 1;
    // `good` is a scale that fits and `bad` one that does not, and each step halves the gap with
    // one full layout. From 0.5 and 1 it takes 7 steps to get to 0.5 / 128, about 0.004. Returning
    // `good` gives a scale that was actually tried and found to fit.
    while (bad - good > 0.005) {
        const qreal mid = (good + bad) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    return good;
}

QSizeF Label::sizeThatFits(const QSizeF& size) const
{
    const Layout l = layoutText(size.width(), size.height(), 1);
    // Rounds up to whole points so that the text is not cut, but takes off the slack first: a
    // width of 40.005 gives 40, while 40.3 gives 41.
    return QSizeF(std::ceil(l.size.width() - Slack), std::ceil(l.size.height() - Slack));
}

void Label::sizeToFit()
{
    // A default QSizeF is -1 by -1, which layoutText reads as no bound in either direction; lines
    // then end only at paragraph breaks.
    const QSizeF s = sizeThatFits(QSizeF());
    resize(int(s.width()), int(s.height()));
}

QStringList Label::lines() const
{
    QStringList result;
    if (m_text.isEmpty() || width() <= 0 || height() <= 0)
        return result;
    // Uses the same size and scale as painting, so the strings are those on screen, with any
    // ellipsis. Images appear as the placeholder character.
    const Layout layout = layoutText(width(), height(), actualScaleFactor());
    for (const Line& line : layout.lines) {
        QString text;
        for (const Fragment& f : line.fragments)
            text += f.isImage() ? QString(AttributedString::AttachmentCharacter) : f.text;
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        result.append(text);
    }
    return result;
}

QSize Label::sizeHint() const
{
    const QSizeF s = sizeThatFits(QSizeF());
    return QSize(int(s.width()), int(s.height()));
}

// Lets a layout squeeze the label below its text, which is then shortened or scaled instead of
// holding the window open.
QSize Label::minimumSizeHint() const { return QSize(0, 0); }

// The height of 0 leaves that direction unbounded, so the result is what the text needs at this
// width and full scale, within the line limit.
int Label::heightForWidth(int width) const { return int(sizeThatFits(QSizeF(width, 0)).height()); }

Label::Layout Label::fittedLayout() const
{
    if (m_adjustsFontSize && !m_text.isEmpty() && width() > 0) {
        // The first trial of actualScaleFactor(): when the text fits at full
        // size it is the layout to draw (one line ignores the height), and
        // is not made twice.
        Layout full = layoutText(width(), m_numberOfLines == 1 ? 0 : height(), 1);
        if (!full.truncated && !full.overflows)
            return full;
    }
    // Passing the real height makes no difference to a label of one line, since layoutText keeps
    // the first line however low the height is.
    return layoutText(width(), height(), actualScaleFactor());
}

void Label::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const Layout layout = fittedLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_clipsToBounds)
        p.setClipRect(rect());

    const bool shadow = m_shadowColor.isValid() && m_shadowColor.alpha() > 0;
    const qreal w = width();
    // Centres the block of lines. Text taller than the label gives a negative start and sticks out
    // equally above and below.
    qreal y = (height() - layout.size.height()) / 2;
    for (const Line& line : layout.lines) {
        // Leaves out the blanks at the end, which would otherwise push centred or right-aligned
        // text to the left.
        const qreal lineWidth = line.width();
        qreal x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (w - lineWidth) / 2;
        else if (m_alignment & (Qt::AlignRight | Qt::AlignTrailing))
            x = w - lineWidth;
        // The line's ascent is the greatest of its fragments, so small and large fonts share one
        // baseline: ascents of 12 and 18 at y = 0 both sit on 18.
        const qreal baseline = y + line.ascent;
        for (const Fragment& f : line.fragments) {
            if (f.isImage()) {
                const QRectF target(x, baseline - f.imageSize.height(), f.imageSize.width(), f.imageSize.height());
                if (shadow) {
                    // The shadow of an image is its shape in the shadow colour.
                    QImage silhouette = f.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                    QPainter sp(&silhouette);
                    sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    sp.fillRect(silhouette.rect(), m_shadowColor);
                    // The painter has to let go of the silhouette before the image is drawn by
                    // another one.
                    sp.end();
                    p.drawImage(target.translated(m_shadowOffset), silhouette);
                }
                p.drawImage(target, f.image);
            } else {
                p.setFont(f.font);
                if (shadow) {
                    p.setPen(m_shadowColor);
                    p.drawText(QPointF(x, baseline) + m_shadowOffset, f.text);
                }
                // The pen is set again for each fragment, because the shadow or the fragment
                // before may have left another colour.
                p.setPen(f.color.isValid() ? f.color : m_textColor);
                p.drawText(QPointF(x, baseline), f.text);
            }
            // Moves on by the full width, trailing blanks included, so the next fragment lands
            // where the layout measured it.
            x += f.width;
        }
        y += line.height();
    }
}

void Label::changeEvent(QEvent* event)
{
    // Runs without a font of their own are measured in the widget's font, so a new one changes the
    // size hint as well as the picture.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace ui
