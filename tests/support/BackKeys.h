#pragma once
// The keys that go back one level (a column, a screen of a stack), named for
// the traces of the tests that press each in turn.

#include <QList>
#include <Qt>

namespace testsupport {

struct NamedKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

inline const QList<NamedKey>& backKeys()
{
    static const QList<NamedKey> keys = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"BackSpace", Qt::Key_Backspace, Qt::NoModifier},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier},
    };
    return keys;
}

} // namespace testsupport
