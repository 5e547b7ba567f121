/*
 * Asks the user for a picture file, decodes it and passes the image on as the background choice.
 * present() runs the picker, reads the file and hands a result map to
 * didFinishPickingMediaWithInfo(), which decides whether anything is stored. The picker is shared
 * by the whole process, so setPicker() affects every later present().
 */
#include "settings/KDPickBackgroundFromGallery.h"

#include "platform/ui/ViewController.h"
#include "settings/KDBackgroundChoice.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>

namespace {

KDPickBackgroundFromGallery::Picker& installedPicker()
{
    static KDPickBackgroundFromGallery::Picker picker;
    return picker;
}

QString pictureFileDialog(QWidget* parent)
{
    QStringList patterns;
    // Gives one wildcard per format Qt can decode: png and jpg become "*.png *.jpg" inside the
    // parentheses of the filter.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString filter =
        QCoreApplication::translate("KDPickBackgroundFromGallery", "Pictures (%1)").arg(patterns.join(QLatin1Char(' ')));
    return QFileDialog::getOpenFileName(parent, QString(),
                                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), filter);
}

} // namespace

void KDPickBackgroundFromGallery::setPicker(Picker picker)
{
    installedPicker() = std::move(picker);
}

KDPickBackgroundFromGallery::KDPickBackgroundFromGallery() = default;
KDPickBackgroundFromGallery::~KDPickBackgroundFromGallery() = default;

void KDPickBackgroundFromGallery::present(ui::ViewController* presenter)
{
    // Without a loaded view there is no window to attach to, and the picker gets a null parent.
    QWidget* parent = presenter && presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    const Picker& picker = installedPicker();
    const QString path = picker ? picker(parent) : pictureFileDialog(parent);
    if (path.isEmpty()) {
        didCancel();
        return;
    }
    QImageReader reader(path);
    // Applies the orientation stored in the file; it has to be set before read().
    reader.setAutoTransform(true);
    QVariantMap info;
    const QImage image = reader.read();
    if (!image.isNull())
        info.insert(QString::fromLatin1(OriginalImageKey), image);
    else
        qWarning().noquote() << "[KDPickBackgroundFromGallery] the picked file is no picture:" << reader.errorString();
    // An unreadable file still arrives here, as an empty map, which stores nothing.
    didFinishPickingMediaWithInfo(info);
}

void KDPickBackgroundFromGallery::didFinishPickingMediaWithInfo(const QVariantMap& info)
{
    const QString edited = QString::fromLatin1(EditedImageKey);
    const QString key = info.contains(edited) ? edited : QString::fromLatin1(OriginalImageKey);
    const QVariant value = info.value(key);
    // A missing key gives an invalid QVariant, whose type is not QImage, so it is skipped here.
    if (value.metaType() == QMetaType::fromType<QImage>()) {
        const QImage image = value.value<QImage>();
        if (!image.isNull())
            KDBackgroundChoice::choosePicture(image);
    }
    // The file dialog has closed itself already; nothing else to dismiss.
}
