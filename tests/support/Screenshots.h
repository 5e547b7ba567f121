#pragma once
// Screenshots that show what a test saw: a widget's grab() saved as a PNG in
// the folder named by VANTROC_TEST_SCREENSHOTS when it is set, else in
// "vantroc-screenshots" in the temporary folder. The path is printed as
// "SCREENSHOT=<path>" so that a run's log tells where to find it.

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdio>

namespace testsupport {

// The folder the pictures go to.
inline QString screenshotsFolder()
{
    const QString named = qEnvironmentVariable("VANTROC_TEST_SCREENSHOTS");
    return named.isEmpty() ? QDir::temp().filePath(QStringLiteral("vantroc-screenshots")) : named;
}

// The path written, or an empty string when the picture could not be saved.
inline QString saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = screenshotsFolder();
    if (!widget || !QDir().mkpath(folder))
        return QString();
    const QImage image = widget->grab().toImage();
    const QString path = QDir(folder).filePath(name);
    if (image.isNull() || !image.save(path, "PNG"))
        return QString();
    std::printf("SCREENSHOT=%s\n", qPrintable(path));
    std::fflush(stdout);
    return path;
}

} // namespace testsupport
