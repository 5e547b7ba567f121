#pragma once
#include <QtGlobal>
#include <optional>

namespace vlc {

// A time value of the engine in milliseconds, or no value at all (the engine's
// null time: an unknown length, a remaining time before the length is known).
class Time {
public:
    Time() = default;
    explicit Time(qint64 milliseconds) : m_value(milliseconds) {}
    static Time nullTime() { return Time(); }

    bool hasValue() const { return m_value.has_value(); }
    // The value in milliseconds; 0 when there is none.
    qint64 intValue() const { return m_value.value_or(0); }
    std::optional<qint64> value() const { return m_value; }

    bool operator==(const Time& other) const { return m_value == other.m_value; }

private:
    std::optional<qint64> m_value;
};

} // namespace vlc
