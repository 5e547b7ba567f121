#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testsupport {

// A small disk that a test fills: a tmpfs mounted on a fresh temporary folder
// (mounting needs root, which the tests have). A test puts the files it needs
// in place, calls fill(), runs the writer and checks what is left; the file
// system is unmounted when the object goes. Where it cannot be mounted,
// unavailable() says why and the test skips (VT_SKIP_WITHOUT_FULL_DISK).
class FullDisk {
public:
    explicit FullDisk(qint64 bytes = 1024 * 1024);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Null when the disk is mounted, else the reason it is not.
    QString unavailable() const { return m_unavailable; }
    // The mounted folder; "<path>/<name>" for an entry in it.
    QString path() const { return m_dir.path() + QStringLiteral("/disk"); }
    QString path(const QString& name) const { return path() + QLatin1Char('/') + name; }

    // Makes "<path>/home" the application's home (its folders made, the shared
    // user defaults dropped) until the disk goes; returns its path.
    QString makeHome();

    // Takes every free byte but about `leave`; with none left, true once a
    // new file cannot take a single byte.
    bool fill(qint64 leave = 0);
    // Gives back what fill() took.
    void release();

private:
    QTemporaryDir m_dir;
    QString m_unavailable;
    bool m_mounted = false;
    QString m_previousHome; // set while the home is on this disk
};

} // namespace testsupport

// Skips the test when `disk` could not be mounted.
#define VT_SKIP_WITHOUT_FULL_DISK(disk)                                                                                \
    do {                                                                                                               \
        if (!(disk).unavailable().isNull())                                                                            \
            GTEST_SKIP() << (disk).unavailable().toStdString();                                                        \
    } while (0)
