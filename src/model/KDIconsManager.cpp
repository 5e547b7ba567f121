/*
 * Turns picture templates into images. The "%icons%/" prefix leads to the chosen icon set, which
 * is indexed by file name at loading and decoded on first request. The resource prefixes lead to
 * pictures kept in a cache under a mutex, and other text is a plain file path, read anew on each
 * call. Changing the set stores its name, rebuilds the index and then posts a notification. The
 * icon set is reached through shared(), so it belongs to the main thread.
 */
#include "model/KDIconsManager.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/ImageDecoding.h"
#include "platform/ui/Device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

const QString kIconsPrefix = QStringLiteral("%icons%/");
const QString kResPrefix = QStringLiteral("%res%/");
const QString kResourcesPrefix = QStringLiteral("%Resources%/");
const QString kResourcesNamedPrefix = QStringLiteral("%ResourcesNamed%/");
const QString kDoubleSuffix = QStringLiteral("@2x");
const QString kDoublePNGSuffix = QStringLiteral("@2x.png");
const QString kPNGSuffix = QStringLiteral(".png");

std::unique_ptr<KDIconsManager>& sharedStorage()
{
    static std::unique_ptr<KDIconsManager> instance;
    return instance;
}

QString defaultSetName()
{
    return ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad ? QStringLiteral("Quillet")
                                                                      : QStringLiteral("Aqua");
}

QString storedSetName()
{
    return foundation::UserDefaults::standardUserDefaults().stringForKey(KDIconsManager::iconsSetKey());
}

QString setsFolder()
{
    return foundation::Resources::resourcePath() + QStringLiteral("/res/icons/");
}

// Decodes a picture file at `scale` device pixels per point. A vector picture
// is drawn at that density; a bitmap keeps its own pixels.
QImage readAtScale(const QString& path, qreal scale)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = imagedecoding::checkedSize(reader, path);
    if (!stored.isValid())
        return {};
    const bool vector = reader.format() == "svg" || reader.format() == "svgz";
    if (vector && scale != 1) {
        // A 24 x 24 drawing at scale 2 is read as 48 x 48 pixels, and the device pixel ratio of 2
        // set below makes it 24 points wide again. The enlarged size needs its own check, because
        // scaling can push it past the cap.
        const QSize scaled = (QSizeF(stored) * scale).toSize();
        if (!imagedecoding::isWithinPixelCap(scaled))
            return {};
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qDebug().noquote() << "[KDIconsManager] cannot decode" << path << ":" << reader.errorString();
        return {};
    }
    image.setDevicePixelRatio(scale);
    return image;
}

// Whether the file at `path` begins with the eight bytes every PNG file
// begins with. Cheaper than asking the image readers, which would load their
// plugins to guess the format.
bool hasPNGSignature(const QString& path)
{
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The signature array also holds a terminating zero, so lengths are taken from this buffer: 8
    // bytes. A shorter file fails the length test.
    char head[8];
    return file.read(head, sizeof head) == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
}

// "dir/name.ext" -> "dir/name@2x.ext".
QString doubleResolutionPath(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return path + kDoubleSuffix;
    return path.left(path.size() - suffix.size() - 1) + kDoubleSuffix + QLatin1Char('.') + suffix;
}

// The picture file at `path`, in double resolution when the screen is dense
// enough and "@2x" exists (or when only that one exists).
QImage readPictureFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A path that already names an "@2x" file is taken as it is; no "@2x@2x" file is looked for.
    const bool isDouble = QFileInfo(path).completeBaseName().endsWith(kDoubleSuffix);
    const QString doublePath = doubleResolutionPath(path);
    const bool hasDouble = !isDouble && QFileInfo(doublePath).isFile();
    const bool hasNormal = QFileInfo(path).isFile();
    // At screen scale 1 the plain file wins when both exist. If only the double one exists it is
    // used, still with ratio 2, so its size in points stays right.
    if (hasDouble && (ui::Device::scale() >= 2 || !hasNormal))
        return readAtScale(doublePath, 2);
    if (!hasNormal)
        return {};
    return readAtScale(path, isDouble ? 2 : 1);
}

// A named picture: <resources>/res/named/<name>.png (with its "@2x" file), or
// the drawing <name>.svg.
QImage readNamedPicture(const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString base = foundation::Resources::resourcePath() + QStringLiteral("/res/named/") + name;
    QImage image = readPictureFile(base + kPNGSuffix);
    // The drawing stands in both when there is no bitmap and when the bitmap cannot be decoded.
    if (image.isNull()) {
        const QString svg = base + QStringLiteral(".svg");
        if (QFileInfo(svg).isFile())
            image = readAtScale(svg, std::max<qreal>(1, ui::Device::scale()));
    }
    return image;
}

// Pictures shipped with the program (the "%res%", "%Resources%" and
// "%ResourcesNamed%" templates) never change while it runs: each is decoded
// once per resource folder and screen density, and handed out shared. Other
// files are read every time, as they may change.
struct ResourcePictures {
    std::mutex mutex;
    QHash<QString, QImage> images;
};

ResourcePictures& resourcePictures()
{
    static ResourcePictures pictures;
    return pictures;
}

bool isResourceTemplate(const QString& iconTemplate)
{
    // The "%/" that ends each prefix keeps them apart: a "%ResourcesNamed%/" text does not start
    // with "%Resources%/".
    return iconTemplate.startsWith(kResPrefix) || iconTemplate.startsWith(kResourcesPrefix)
        || iconTemplate.startsWith(kResourcesNamedPrefix);
}

QString resourcePictureKey(const QString& iconTemplate)
{
    // Scale and folder are part of the key, so a move to a denser screen reads the picture again
    // instead of reusing the one chosen for scale 1.
    return QString::number(ui::Device::scale()) + QLatin1Char('|') + foundation::Resources::resourcePath()
        + QLatin1Char('|') + iconTemplate;
}

} // namespace

KDIconsManager::KDIconsManager()
{
    loadIcons();
}

KDIconsManager& KDIconsManager::shared()
{
    VT_MAIN_THREAD_ONLY("KDIconsManager");
    std::unique_ptr<KDIconsManager>& instance = sharedStorage();
    if (!instance)
        instance.reset(new KDIconsManager);
    return *instance;
}

void KDIconsManager::resetShared()
{
    VT_MAIN_THREAD_ONLY("KDIconsManager");
    sharedStorage().reset();
    ResourcePictures& pictures = resourcePictures();
    std::lock_guard<std::mutex> lock(pictures.mutex);
    pictures.images.clear();
}

QString KDIconsManager::iconsSetKey()
{
    return QStringLiteral("KDIconsSetKey");
}

QString KDIconsManager::iconsSetChangedNotification()
{
    return QStringLiteral("KDIconsSetChangedNotification");
}

QString KDIconsManager::iconsSetName()
{
    const QString stored = storedSetName();
    return stored.isEmpty() ? defaultSetName() : stored;
}

void KDIconsManager::setIconsSetName(const QString& name)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // loadIcons reads the name back from the defaults, so it must be stored first; the
    // notification comes last so that observers asking for icons get the new set.
    defaults.setObject(name, iconsSetKey());
    defaults.synchronize();
    shared().loadIcons();
    foundation::NotificationCenter::defaultCenter().postNotification(iconsSetChangedNotification());
}

void KDIconsManager::loadIcons()
{
    m_dictionary.clear();
    QString name = storedSetName();
    // A stored name whose folder is missing gives way to the default set for this load; the stored
    // value is left as it is.
    if (name.isEmpty() || !QFileInfo(setsFolder() + name).isDir())
        name = defaultSetName();
    qDebug().noquote() << "[KDIconsManager] loading the icon set" << name;
    addIconsFromPath(setsFolder() + name);
}

void KDIconsManager::addIconsFromPath(const QString& folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& entry : entries) {
        const QString path = folder + QLatin1Char('/') + entry;
        if (entry.endsWith(kDoublePNGSuffix))
            addIcon(QString(entry).remove(kDoubleSuffix), path, 2);
        else if (entry.endsWith(kPNGSuffix))
            addIcon(entry, path, 1);
    }
}

void KDIconsManager::addIcon(const QString& name, const QString& path, qreal scale)
{
    // Only the signature is read: a file that is no picture at all never
    // hides the one it would replace.
    if (!hasPNGSignature(path))
        return;
    // The newest file goes to the front and earlier ones stay behind it as fallbacks. Clearing the
    // decoded state makes the next getIcon choose again.
    Icon& icon = m_dictionary[name];
    icon.files.prepend({path, scale});
    icon.decoded = false;
    icon.image = QImage();
}

QImage KDIconsManager::getIcon(const QString& name) const
{
    const auto found = m_dictionary.constFind(name);
    if (found == m_dictionary.constEnd())
        return {};
    const Icon& icon = *found;
    if (!icon.decoded) {
        // Goes from the newest file to the oldest and keeps the first that decodes, since a file
        // with the right signature can still be damaged.
        for (const auto& [path, scale] : icon.files) {
            icon.image = readAtScale(path, scale);
            if (!icon.image.isNull())
                break;
        }
        // Set after a failure too: the null image is remembered, and the files are not tried again
        // until addIcon or loadIcons touches the entry.
        icon.decoded = true;
    }
    return icon.image;
}

QImage KDIconsManager::create(const QString& iconTemplate)
{
    if (iconTemplate.isEmpty())
        return {};
    if (iconTemplate.startsWith(kIconsPrefix))
        return shared().getIcon(iconTemplate.mid(kIconsPrefix.size()));
    if (!isResourceTemplate(iconTemplate))
        return readPictureFile(iconTemplate);
    ResourcePictures& pictures = resourcePictures();
    const QString key = resourcePictureKey(iconTemplate);
    {
        // The lock ends with this block, so decoding does not hold up other threads. Two threads
        // may then decode the same picture; the later insert just replaces the earlier image.
        std::lock_guard<std::mutex> lock(pictures.mutex);
        const auto found = pictures.images.constFind(key);
        if (found != pictures.images.constEnd())
            return *found;
    }
    const QImage image = createResourcePicture(iconTemplate);
    std::lock_guard<std::mutex> lock(pictures.mutex);
    // A null image is stored as well, so a picture that could not be read is not tried again until
    // resetShared clears the cache.
    pictures.images.insert(key, image);
    return image;
}

QImage KDIconsManager::createResourcePicture(const QString& iconTemplate)
{
    // Both values go into one arg() call, which fills them in a single pass, so a "%2" inside the
    // resource path is not taken for a placeholder.
    if (iconTemplate.startsWith(kResPrefix))
        return readPictureFile(QStringLiteral("%1/res/%2")
                                   .arg(foundation::Resources::resourcePath(), iconTemplate.mid(kResPrefix.size())));
    if (iconTemplate.startsWith(kResourcesPrefix))
        return readPictureFile(foundation::Resources::resourcePath() + QLatin1Char('/')
                               + iconTemplate.mid(kResourcesPrefix.size()));
    return readNamedPicture(iconTemplate.mid(kResourcesNamedPrefix.size()));
}
