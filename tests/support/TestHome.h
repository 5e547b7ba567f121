#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A fresh application home in a temporary folder, made current for as long as
// the object lives; the previous home comes back afterwards. The shared user
// defaults are dropped on both sides so that they load from the current home.
class TestHome {
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path(); }
    QString documents() const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace testsupport
