/*
 * Places a caller's own view controller inside an alert as its content.
 */
#include "model/KDAlertController.h"

void KDAlertController::setCustomController(ui::ViewController* vc)
{
    setContentViewController(vc);
}
