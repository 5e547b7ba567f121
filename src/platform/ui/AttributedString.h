/*
 * Holds a text as a list of runs, each a piece of text or an inline image with an optional font
 * and colour. Runs are appended at the end; setFont() and setColor() then restyle a range through
 * apply(), which cuts text runs at the edges of the range. length(), string() and apply() count
 * positions the same way, so an index into string() can serve as the start of a range.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>

namespace ui {

// Text in runs, each with its own optional font and colour, and inline images
// (attachments). Positions count characters of string(); an attachment is one
// character (U+FFFC). Runs without a font or colour take the label's own.
class AttributedString {
public:
    static constexpr QChar AttachmentCharacter = QChar(0xFFFC);

    struct Run {
        QString text;
        std::optional<QFont> font;
        std::optional<QColor> color;
        // Non-null: an inline image; text is ignored.
        QImage attachment;
        // Empty: the image's own size in points (pixels / device pixel ratio).
        QSizeF attachmentSize;

        bool isAttachment() const { return !attachment.isNull(); }
        // Counts UTF-16 units as QString does, so a character outside the basic plane takes two
        // positions.
        int length() const { return isAttachment() ? 1 : int(text.size()); }
        // The size an attachment takes in a line.
        QSizeF attachmentBounds() const
        {
            if (!isAttachment())
                return {};
            // A size with either side at 0 or below counts as empty and gives way to the image's
            // own size.
            if (!attachmentSize.isEmpty())
                return attachmentSize;
            // An image of 60 x 40 pixels at ratio 2 takes 30 x 20 points.
            const qreal dpr = attachment.devicePixelRatio() > 0 ? attachment.devicePixelRatio() : 1.0;
            return QSizeF(attachment.width() / dpr, attachment.height() / dpr);
        }
        bool operator==(const Run& other) const
        {
            // The text of an image run is left out, since string() and length() ignore it too.
            return isAttachment() == other.isAttachment()
                && (isAttachment() ? (attachment == other.attachment && attachmentSize == other.attachmentSize)
                                   : text == other.text)
                && font == other.font && color == other.color;
        }
    };

    AttributedString() = default;
    explicit AttributedString(const QString& text, std::optional<QFont> font = {})
    {
        append(text, std::move(font));
    }

    void append(const QString& text, std::optional<QFont> font = {})
    {
        // Empty text adds no run, which keeps zero-length runs out of the list.
        if (text.isEmpty())
            return;
        Run run;
        run.text = text;
        run.font = std::move(font);
        m_runs.append(std::move(run));
    }
    void append(const QString& text, std::optional<QFont> font, std::optional<QColor> color)
    {
        if (text.isEmpty())
            return;
        Run run;
        run.text = text;
        run.font = std::move(font);
        run.color = std::move(color);
        m_runs.append(std::move(run));
    }
    void append(const AttributedString& other) { m_runs.append(other.m_runs); }

    void appendAttachment(const QImage& image, QSizeF size = {})
    {
        if (image.isNull())
            return;
        Run run;
        run.attachment = image;
        run.attachmentSize = size;
        m_runs.append(std::move(run));
    }

    // Gives the characters [from, from + length) the font, splitting runs at
    // both ends where needed. Out-of-range parts are ignored.
    void setFont(int from, int length, const QFont& font)
    {
        apply(from, length, [&font](Run& run) { run.font = font; });
    }
    void setColor(int from, int length, const QColor& color)
    {
        apply(from, length, [&color](Run& run) { run.color = color; });
    }

    QString string() const
    {
        QString s;
        for (const Run& run : m_runs)
            s += run.isAttachment() ? QString(AttachmentCharacter) : run.text;
        return s;
    }
    int length() const
    {
        int n = 0;
        for (const Run& run : m_runs)
            n += run.length();
        return n;
    }
    const QList<Run>& runs() const { return m_runs; }
    bool isEmpty() const { return length() == 0; }

    // Compares run by run, so the same text split differently, such as "ab" against "a" and "b",
    // is not equal.
    bool operator==(const AttributedString& other) const { return m_runs == other.m_runs; }
    bool operator!=(const AttributedString& other) const { return !(*this == other); }

private:
    // Rebuilds the list, giving `change` a copy of each run, or part of a run, inside the range.
    // With one run "abcdef", from 2 and length 3, a is 2 and b is 5: "ab" and "f" keep their style
    // and "cde" is changed.
    template <typename F>
    void apply(int from, int length, F change)
    {
        if (length <= 0)
            return;
        const int end = from + length;
        QList<Run> result;
        int pos = 0;
        for (const Run& run : std::as_const(m_runs)) {
            const int runStart = pos;
            const int runEnd = pos + run.length();
            pos = runEnd;
            // Clipping to the run drops what lies out of range: from -2 with length 5 reaches only
            // positions 0 to 2.
            const int a = qMax(runStart, from);
            const int b = qMin(runEnd, end);
            if (a >= b) {
                result.append(run);
                continue;
            }
            // An image is one position long, so it is changed whole and never split.
            if (run.isAttachment()) {
                Run changed = run;
                change(changed);
                result.append(changed);
                continue;
            }
            if (a > runStart) {
                Run before = run;
                before.text = run.text.mid(0, a - runStart);
                result.append(before);
            }
            Run middle = run;
            middle.text = run.text.mid(a - runStart, b - a);
            change(middle);
            result.append(middle);
            if (b < runEnd) {
                Run after = run;
                after.text = run.text.mid(b - runStart);
                result.append(after);
            }
        }
        // Neighbouring runs are not joined again, even if they end up with the same style.
        m_runs = std::move(result);
    }

    QList<Run> m_runs;
};

} // namespace ui
