#pragma once

// What the user reads on the desktop names the mouse, not a finger: these
// find the phone's touch words ("tap", "swipe", "long press"...) in shown texts.
#include "platform/ui/Label.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// The touch words in `text`, as written there.
inline QStringList touchWordsIn(const QString& text)
{
    static const QRegularExpression words(
        QStringLiteral(R"(\b(tap|taps|tapped|tapping|swipe|swipes|swiping|long[ -]press|pinch|touch)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto it = words.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

// The texts of the labels, buttons and fields shown inside `root` (itself included).
inline QStringList shownTexts(QWidget* root)
{
    QStringList texts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        if (auto* label = qobject_cast<ui::Label*>(w))
            texts << label->text();
        else if (auto* qlabel = qobject_cast<QLabel*>(w))
            texts << qlabel->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        else if (auto* field = qobject_cast<QLineEdit*>(w))
            texts << field->placeholderText();
    }
    texts.removeAll(QString());
    return texts;
}

// "text: words" for every text of `texts` with touch words; empty when none has any.
inline QStringList textsWithTouchWords(const QStringList& texts)
{
    QStringList offending;
    for (const QString& text : texts)
        if (const QStringList words = touchWordsIn(text); !words.isEmpty())
            offending << text + QStringLiteral(": ") + words.join(QLatin1Char(','));
    return offending;
}

} // namespace testsupport
