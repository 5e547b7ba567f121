/*
 * Stores the named background and, on the phone idiom, dismisses through the top-most screen.
 */
#include "settings/KDSetBackgroundSettingsCommand.h"

#include "model/KNUtils.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "settings/KDBackgroundChoice.h"

KDSetBackgroundSettingsCommand::KDSetBackgroundSettingsCommand(const QString& backgroundName)
    : KDSettingsCommand(Type::Execute)
    , m_backgroundName(backgroundName)
{
}

void KDSetBackgroundSettingsCommand::execute(ui::ViewController*)
{
    KDBackgroundChoice::chooseNamed(m_backgroundName);
    // On other idioms the settings stay open, so several backgrounds can be tried in a row.
    if (ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Phone) {
        // Without a top-most screen the choice still stands and nothing is dismissed.
        if (ui::ViewController* top = KNUtils::topViewController())
            top->dismissViewControllerAnimated(true);
    }
}
