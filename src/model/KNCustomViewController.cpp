/*
 * Copies the status-bar style and visibility of the main window's root controller once, at
 * construction; without a window or root controller the defaults remain.
 */
#include "model/KNCustomViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

KNCustomViewController::KNCustomViewController(QObject* parent)
    : ui::ViewController(parent)
{
    if (ui::Window* window = ui::Application::mainWindow())
        if (ui::ViewController* root = window->rootViewController()) {
            m_statusBarStyle = root->preferredStatusBarStyle();
            m_statusBarHidden = root->prefersStatusBarHidden();
        }
}
