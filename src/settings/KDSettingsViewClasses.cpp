/*
 * Keeps one table from screen class name to factory, which registerClass, isClass and create all
 * reach through registry(). The first of these calls, whichever it is, enters the built-in screens
 * before doing its own work, so no separate set-up call is needed. create() looks the name up and
 * runs the factory found there with the title and command, passing the resulting screen back to
 * its caller.
 */
#include "settings/KDSettingsViewClasses.h"

#include "settings/KDAppIconSettingsCell.h"
#include "settings/KDBackgroundSettingsCell.h"
#include "settings/KDGridSettingsViewController.h"
#include "settings/KDIconsSettingsViewController.h"
#include "settings/KDSettingsTableViewController.h"

#include <QDebug>
#include <QHash>

namespace {

QHash<QString, KDSettingsViewClasses::Factory>& registry()
{
    // Being a function-local static, the table is constructed on first use, so a registration made
    // from another file's static initialiser finds it ready.
    static QHash<QString, KDSettingsViewClasses::Factory> instance;
    static bool builtIns = false;
    // The built-ins go in once, ahead of the caller's own insert. A registration under a built-in
    // name therefore replaces that built-in and is not overwritten by later calls.
    if (!builtIns) {
        builtIns = true;
        instance.insert(KDSettingsViewClasses::tableViewController(),
                        [](const QString& title, const KDSettingsCommandPtr& command) {
                            return new KDSettingsTableViewController(title, command);
                        });
        instance.insert(QStringLiteral("KDIconsSettingsViewController"),
                        [](const QString& title, const KDSettingsCommandPtr& command) {
                            return new KDIconsSettingsViewController(title, command);
                        });
        instance.insert(KDSettingsViewClasses::backgroundGridViewController(),
                        [](const QString& title, const KDSettingsCommandPtr& command) {
                            return KDGridSettingsViewController::create<KDBackgroundSettingsCell>(title, command);
                        });
        instance.insert(KDSettingsViewClasses::appIconGridViewController(),
                        [](const QString& title, const KDSettingsCommandPtr& command) {
                            return KDGridSettingsViewController::create<KDAppIconSettingsCell>(title, command);
                        });
    }
    return instance;
}

} // namespace

QString KDSettingsViewClasses::tableViewController()
{
    return QStringLiteral("KDSettingsTableViewController");
}

QString KDSettingsViewClasses::backgroundGridViewController()
{
    return QStringLiteral("KDGridSettingsViewController<KDBackgroundSettingsCell>");
}

QString KDSettingsViewClasses::appIconGridViewController()
{
    return QStringLiteral("KDGridSettingsViewController<KDAppIconSettingsCell>");
}

void KDSettingsViewClasses::registerClass(const QString& name, Factory factory)
{
    registry().insert(name, std::move(factory));
}

bool KDSettingsViewClasses::isClass(const QString& name)
{
    return registry().contains(name);
}

ui::ViewController* KDSettingsViewClasses::create(const QString& name, const QString& title,
                                                  const KDSettingsCommandPtr& command)
{
    const auto factory = registry().value(name);
    // value() gives an empty std::function for a missing name, and calling that would throw
    // std::bad_function_call. A name registered with an empty factory also ends here.
    if (!factory) {
        qWarning().noquote() << "[KDSettingsViewClasses] unknown settings screen class" << name;
        return nullptr;
    }
    return factory(title, command);
}
