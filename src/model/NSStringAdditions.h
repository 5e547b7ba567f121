#pragma once

#include <QString>

// The string in round brackets, "(text)"; a null string stays null.
QString stringWithRoundBrackets(const QString& string);
