#pragma once

#include <QList>
#include <QString>

#include <memory>

class KDSettingsListElement;
using KDSettingsListElementPtr = std::shared_ptr<KDSettingsListElement>;

// One section of a settings screen: an optional title (a null or empty title
// draws no header) and its rows.
class KDSettingsSection {
public:
    explicit KDSettingsSection(const QString& title = QString(), const QList<KDSettingsListElementPtr>& items = {});
    ~KDSettingsSection();

    QString title;
    QList<KDSettingsListElementPtr> items;
};

using KDSettingsSectionPtr = std::shared_ptr<KDSettingsSection>;
