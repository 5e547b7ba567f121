/*
 * Turns the shared items, an image, a name and perhaps an extension, into a new PNG or JPEG file
 * in Documents. The items are checked first, then stored by the prepare step, and
 * performActivity() works from those stored values alone. The picture is encoded in memory before
 * a file is touched, so an encoding failure leaves nothing on disk.
 */
#include "viewer/KDSaveActivity.h"

#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

QString KDSaveActivity::activityTitle() const
{
    return foundation::localized("Save to Vantroc");
}

bool KDSaveActivity::canPerformWithActivityItems(const QVariantList& items) const
{
    if (items.size() != 2 && items.size() != 3)
        return false;
    if (items[0].typeId() != QMetaType::QImage)
        return false;
    for (qsizetype i = 1; i < items.size(); ++i)
        if (items[i].typeId() != QMetaType::QString)
            return false;
    return true;
}

void KDSaveActivity::prepareWithActivityItems(const QVariantList& items)
{
    m_image = items.value(0).value<QImage>();
    m_name = items.value(1).toString();
    // With two items the extension becomes "jpg", which performActivity() encodes as JPEG.
    m_extension = items.size() > 2 ? items[2].toString() : QStringLiteral("jpg");
}

bool KDSaveActivity::performActivity()
{
    // Cleared first, so a failed run doesn't leave the path of an earlier one.
    m_savedPath.clear();
    static const QStringList pngExtensions = {QStringLiteral("png"), QStringLiteral("ico"), QStringLiteral("bmp"),
                                              QStringLiteral("tif"), QStringLiteral("tiff")};
    const bool png = pngExtensions.contains(m_extension);
    const QString extension = png ? QStringLiteral("png") : QStringLiteral("jpg");
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // A null image, or one that can't be encoded, ends with empty data, which skips the write
        // loop below and leads to the error.
        if (m_image.isNull() || !m_image.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : 80))
            data.clear();
    }
    // The name becomes one file name inside Documents.
    const QString name = KNUtils::fixFilenameChars(m_name).replace(QLatin1Char('/'), QLatin1Char('_')).trimmed();
    const QString documents = KDUtils::documentsDirectory();
    bool written = false;
    if (!data.isEmpty() && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")) {
        QDir().mkpath(documents);
        // Tries the plain name, then numbers from 2 up to 9999, until one is free.
        for (int counter = 1; counter < 10000 && !written; ++counter) {
            const QString fileName = counter == 1 ? QStringLiteral("%1.%2").arg(name, extension)
                                                  : QStringLiteral("%1 %2.%3").arg(name).arg(counter).arg(extension);
            const QString path = QDir(documents).filePath(fileName);
            // A second guard behind the name cleaning: a path whose folder isn't Documents itself
            // ends the attempts.
            if (QFileInfo(path).absolutePath() != QFileInfo(documents).absoluteFilePath())
                break;
            QFile file(path);
            if (file.exists())
                continue;
            // NewOnly makes the open fail if the file has appeared since the check above, so
            // another writer's file isn't overwritten.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (file.exists())
                    continue; // taken meanwhile
                break;
            }
            if (file.write(data) == data.size() && file.flush()) {
                file.close();
                written = true;
                m_savedPath = path;
            } else {
                file.close();
                file.remove();
                break;
            }
        }
    }
    if (!written) {
        qWarning().noquote() << "[KDSaveActivity] cannot save the picture into Documents";
        KNAlertUtils::showError(foundation::localized("The picture could not be saved."));
    }
    return written;
}
