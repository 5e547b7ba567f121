#pragma once

// A renderer written for the tests on FakeUpnpDevice (127.0.0.1): it answers
// the AVTransport and RenderingControl actions from a small transport model
// the test steers (state, position, duration, volume, failing actions) and
// sends LastChange events only when the test asks. The browser learns it as a
// manual server, so it joins the playback targets as a DLNA renderer.

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRendererClock.h"
#include "cast/KDRenderersList.h"
#include "cast/RemoteImagePlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "settings/KDDLNASettings.h"
#include "support/FakeUpnpDevice.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>

namespace rendertest {

inline bool waitFor(const std::function<bool()>& done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Lets answers already on their way arrive.
inline void settle(int ms = 120)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

inline QString clock(int seconds)
{
    return QString::asprintf("%d:%.2d:%.2d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

class FakeRenderer {
public:
    explicit FakeRenderer(const QString& uuid = QStringLiteral("fake-tv"), const QString& name = QStringLiteral("Fake TV"))
        : m_device(uuid, name, QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"))
    {
        m_device.setHandler([this](const FakeUpnpDevice::Request& r) { return answer(r); });
    }

    FakeUpnpDevice& device() { return m_device; }
    QString uuid() const { return m_device.uuid(); }

    // Starts the device and waits until the browser lists it as a renderer
    // and its event subscription stands.
    bool join()
    {
        if (!m_device.start())
            return false;
        KDDLNABrowser& browser = KDDLNABrowser::shared();
        KDDLNASettings::shared().addFakeServerWithURL(m_device.descriptionUrl(), QStringLiteral("fake renderer"));
        browser.addFakeServers();
        return waitFor([this] { return listed() && !m_device.lastCallback().isEmpty(); }, 15000);
    }
    KDDLNARendererPtr listed() const
    {
        for (const auto& r : KDRenderersList::shared().allRenderers())
            if (r->uuid() == m_device.uuid())
                return std::dynamic_pointer_cast<KDDLNARenderer>(r);
        return nullptr;
    }

    // The transport model.
    void setState(const QString& state) { QMutexLocker l(&m_mutex); m_state = state; }
    void setPosition(int position, int duration) { QMutexLocker l(&m_mutex); m_position = position; m_duration = duration; }
    void setVolume(int volume) { QMutexLocker l(&m_mutex); m_volume = volume; }
    // These actions answer with a UPnP fault.
    void setFailing(const QSet<QString>& actions) { QMutexLocker l(&m_mutex); m_failing = actions; }
    // These actions are carried out but answered with a UPnP fault, as a
    // renderer does that was too slow to answer in time.
    void setFailingAfterDoing(const QSet<QString>& actions) { QMutexLocker l(&m_mutex); m_failingAfter = actions; }
    // The renderer lets its address go, as gmediarender does at the end of a
    // stream: Play answers with error 501 until an address is set again.
    void forgetAddress() { QMutexLocker l(&m_mutex); m_addressForgotten = true; }
    // Play answers only this late (so that a stop can come first).
    void setSlowActions(const QSet<QString>& actions, int delayMs) { QMutexLocker l(&m_mutex); m_slow = actions; m_slowMs = delayMs; }

    // A LastChange event with this TransportState; waits until the list has it.
    bool sendState(const char* state, qint32 expected)
    {
        const QByteArray body = "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>&lt;Event&gt;"
                                "&lt;InstanceID val=&quot;0&quot;&gt;&lt;TransportState val=&quot;"
            + QByteArray(state) + "&quot;/&gt;&lt;/InstanceID&gt;&lt;/Event&gt;</LastChange></e:property></e:propertyset>";
        if (!m_device.sendEvent("/evt/AVTransport", body))
            return false;
        return waitFor([&] { return KDRenderersList::shared().stateForDLNARendererWithUUID(uuid()) == expected; });
    }

    // The actions received, in order ("SetAVTransportURI", "Play", ...),
    // leaving out the ConnectionManager questions of discovery.
    QStringList actions() const
    {
        QStringList names;
        for (const auto& r : m_device.requests())
            if (!r.action.isEmpty() && !r.path.endsWith("ConnectionManager"))
                names.append(r.action);
        return names;
    }
    int count(const QString& action) const { return int(actions().count(action)); }
    QList<FakeUpnpDevice::Request> requestsOf(const QString& action) const
    {
        QList<FakeUpnpDevice::Request> found;
        for (const auto& r : m_device.requests())
            if (r.action == action)
                found.append(r);
        return found;
    }

private:
    FakeUpnpDevice::Reply answer(const FakeUpnpDevice::Request& r)
    {
        const QString type = r.path.endsWith("RenderingControl") ? QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1")
            : r.path.endsWith("ConnectionManager")             ? QStringLiteral("urn:schemas-upnp-org:service:ConnectionManager:1")
                                                               : QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
        QMutexLocker l(&m_mutex);
        FakeUpnpDevice::Reply reply;
        if (m_slow.contains(r.action))
            reply.delayMs = m_slowMs;
        if (m_failing.contains(r.action)) {
            reply.status = 500;
            reply.body = FakeUpnpDevice::soapFault(701, QStringLiteral("Transition not available"));
            return reply;
        }
        if (r.action == QLatin1String("Play") && m_addressForgotten) {
            reply.status = 500;
            reply.body = FakeUpnpDevice::soapFault(501, QStringLiteral("Action Failed"));
            return reply;
        }
        QList<QPair<QString, QString>> out;
        if (r.action == QLatin1String("SetAVTransportURI")) {
            m_addressForgotten = false;
        } else if (r.action == QLatin1String("GetProtocolInfo")) {
            out = {{QStringLiteral("Source"), QString()},
                   {QStringLiteral("Sink"), QStringLiteral("http-get:*:video/mp4:*,http-get:*:audio/mpeg:*,http-get:*:image/jpeg:*")}};
        } else if (r.action == QLatin1String("GetPositionInfo")) {
            out = {{QStringLiteral("Track"), QStringLiteral("1")},
                   {QStringLiteral("TrackDuration"), m_duration < 0 ? QStringLiteral("NOT_IMPLEMENTED") : clock(m_duration)},
                   {QStringLiteral("RelTime"), clock(m_position)}};
        } else if (r.action == QLatin1String("GetTransportInfo")) {
            out = {{QStringLiteral("CurrentTransportState"), m_state},
                   {QStringLiteral("CurrentTransportStatus"), QStringLiteral("OK")},
                   {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}};
        } else if (r.action == QLatin1String("GetVolume")) {
            out = {{QStringLiteral("CurrentVolume"), QString::number(m_volume)}};
        } else if (r.action == QLatin1String("SetVolume")) {
            m_volume = r.arguments.value(QStringLiteral("DesiredVolume")).toInt();
        } else if (r.action == QLatin1String("Play")) {
            m_state = QStringLiteral("PLAYING");
        } else if (r.action == QLatin1String("Pause")) {
            m_state = QStringLiteral("PAUSED_PLAYBACK");
        } else if (r.action == QLatin1String("Stop")) {
            m_state = QStringLiteral("STOPPED");
        }
        if (m_failingAfter.contains(r.action)) {
            reply.status = 500;
            reply.body = FakeUpnpDevice::soapFault(701, QStringLiteral("Transition not available"));
            return reply;
        }
        reply.body = FakeUpnpDevice::soapResponse(type, r.action, out);
        return reply;
    }

    FakeUpnpDevice m_device;
    mutable QMutex m_mutex;
    QString m_state = QStringLiteral("NO_MEDIA_PRESENT");
    int m_position = 0;
    int m_duration = 0;
    int m_volume = 30;
    QSet<QString> m_failing;
    QSet<QString> m_failingAfter;
    bool m_addressForgotten = false;
    QSet<QString> m_slow;
    int m_slowMs = 0;
};

// Warnings logged (from any thread) while it lives.
class WarningLog {
public:
    WarningLog()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    static bool contains(const QString& text)
    {
        QMutexLocker lock(&s_mutex);
        return std::any_of(s_lines.begin(), s_lines.end(), [&](const QString& l) { return l.contains(text); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg) {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The main window with a root screen for the remote screens, made the key
// window; what is presented over it (and the picture player) goes at the end.
class ScreenHost {
public:
    ScreenHost()
        : root(new ui::ViewController)
    {
        window.setRootViewController(root);
        ui::Application::setKeyWindow(&window);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    ~ScreenHost()
    {
        RemoteImagePlayer::resetShared();
        if (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
    }

    ui::Window window;
    ui::ViewController* root;
};

// A private home, the manual renderer clock at 1000 s, and a clean browser
// and renderer list around each case.
class RendererSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDDLNABrowser::setBlockingTimeLimit(3000);
        KDRendererClock::useManualClock(1000.0);
    }
    void TearDown() override
    {
        KDRendererClock::useSystemClock();
        settle(50);
        KDDLNABrowser::resetShared();
        KDRenderersList::resetShared();
        KDDLNASettings::resetShared();
        KDDLNABrowser::setBlockingTimeLimit(0);
        QCoreApplication::processEvents();
    }
    // One second of the manual clock, then the answers it caused.
    void tick(int seconds = 1)
    {
        for (int i = 0; i < seconds; ++i) {
            KDRendererClock::advance(1.0);
            settle(60);
        }
    }

    testsupport::TestHome m_home;
};

} // namespace rendertest
