#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The icon set the user chose, loaded from the application's resources
// (res/icons/<set>/, PNG files in normal and double resolution), and the
// resolution of the icon templates that rows and views carry:
//   "%icons%/<name>"           the icon of that file name in the current set
//   "%res%/<path>"             the picture file <resources>/res/<path>
//   "%Resources%/<name>"       the picture file <resources>/<name>
//   "%ResourcesNamed%/<name>"  the named picture <resources>/res/named/<name>
//                              (.png or .svg)
//   anything else              the picture file at that path
// Picture files are read in double resolution ("name@2x.png") when the screen
// has a density of 2 or more and such a file exists. Main thread only.
class KDIconsManager {
public:
    static KDIconsManager& shared();
    // Drops the shared manager so that the next shared() loads again (tests).
    static void resetShared();

    static QString iconsSetKey();                    // "KDIconsSetKey"
    static QString iconsSetChangedNotification();    // "KDIconsSetChangedNotification"

    // The stored set name, or the device's default ("Quillet" on the pad
    // idiom, "Aqua" otherwise) when none is stored. The folder is not checked.
    static QString iconsSetName();
    // Stores `name`, reloads the shared manager's icons and posts
    // "KDIconsSetChangedNotification" (no object).
    static void setIconsSetName(const QString& name);

    // Resolves an icon template; a null image for a null or empty template and
    // for a picture that is missing or cannot be read. Pictures of the
    // program's resources are decoded once and shared until resetShared().
    static QImage create(const QString& iconTemplate);

    // (Re)loads the current set: the stored one, or the device's default when
    // none is stored or its folder does not exist.
    void loadIcons();
    // Adds every icon of `folder`: "x@2x.png" under "x.png" at scale 2, other
    // ".png" files under their own names; a later file replaces an earlier one.
    // Only the folder is listed here: each picture is decoded when its icon is
    // first asked for, so a start decodes just the icons it shows.
    void addIconsFromPath(const QString& folder);
    // The icon of that file name in the current set; null when the set lacks it
    // or its file cannot be decoded.
    QImage getIcon(const QString& name) const;

    // The names of the current set's icons, whether decoded yet or not.
    QStringList iconNames() const { return m_dictionary.keys(); }

private:
    KDIconsManager();
    static QImage createResourcePicture(const QString& iconTemplate);

    // One icon of the set: its files, the one added last first, and the
    // picture once decoded (from the first of them that decodes).
    struct Icon {
        QList<std::pair<QString, qreal>> files;
        mutable bool decoded = false;
        mutable QImage image;
    };
    void addIcon(const QString& name, const QString& path, qreal scale);
    QHash<QString, Icon> m_dictionary;
};
