/*
 * Puts the process-wide parts of DLNA discovery and of the UI into a known state before each test.
 * A test that needs the server listed calls bringOnline() itself, then reads what the screens
 * present through the static alert helpers. The shared browser and settings outlive a test, so
 * TearDown drops them for the next one.
 */
#pragma once

// A media server written in the test (FakeUpnpDevice on loopback) brought
// online in the DLNA browser by its address, with SSDP kept on loopback, and
// an application window for the screens and alerts under test.
#include "access/dlna/KDDLNABrowser.h"
#include "model/KNUtils.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/upnp/ControlPoint.h"
#include "settings/KDDLNASettings.h"
#include "support/FakeUpnpDevice.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace dlnatest {

constexpr int kWait = 20000;
inline const QString kServerType = QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1");
inline const QString kContentDirectory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");

class DLNAFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_receiver.bind(QHostAddress::LocalHost, 0));
        upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, m_receiver.localPort());
        // Bound to port 0 only to learn a port number the system has free; the socket closes when
        // SetUp returns, so the number can be bound again.
        QUdpSocket notify;
        notify.bind(QHostAddress::LocalHost, 0);
        upnp::ControlPoint::setDefaultNotifyPort(notify.localPort());
        KDDLNABrowser::setBlockingTimeLimit(3000);
        ASSERT_TRUE(m_server.start());
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&m_window);
        m_window.setRootViewController(m_root);
        m_window.widget()->resize(1024, 768);
    }
    void TearDown() override
    {
        // Presented controllers can be stacked, so they are dismissed until none is left; the
        // deferred deletes then run while the window still exists.
        while (m_root->presentedViewController())
            m_root->dismissViewController();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
        KDDLNABrowser::resetShared();
        KDDLNASettings::resetShared();
        upnp::ControlPoint::setDefaultNotifyPort(0);
        KDDLNABrowser::setBlockingTimeLimit(0);
        QCoreApplication::processEvents();
    }

    // The media server, online in the browser (brought in by its address).
    void bringOnline()
    {
        KDDLNASettings::shared().addFakeServerWithURL(m_server.descriptionUrl(), QStringLiteral("manual"));
        KDDLNABrowser& browser = KDDLNABrowser::shared();
        browser.addFakeServers();
        // A failed ASSERT leaves only this method, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(m_server.uuid()); }, kWait));
    }

    // Null when the top controller is no alert; the two helpers below dereference what they get,
    // so check first.
    static ui::AlertController* topAlert() { return qobject_cast<ui::AlertController*>(KNUtils::topViewController()); }
    static int action(ui::AlertController* alert, const QString& title)
    {
        // The first exact match counts: with the titles Cancel and Open, asking for Open gives 1.
        const auto actions = alert->actions();
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->title() == title)
                return i;
        return -1;
    }
    static QStringList actionTitles(ui::AlertController* alert)
    {
        QStringList titles;
        for (const auto& a : alert->actions())
            titles << a->title();
        return titles;
    }

    // Members are destroyed in reverse order, so the window goes before the server and the home
    // goes last.
    testsupport::TestHome m_home;
    QUdpSocket m_receiver;
    FakeUpnpDevice m_server {QStringLiteral("srv-b"), QStringLiteral("Media"), kServerType};
    ui::Window m_window;
    ui::ViewController* m_root = new ui::ViewController; // owned by the window
};

} // namespace dlnatest
