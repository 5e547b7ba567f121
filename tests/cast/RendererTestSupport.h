#pragma once

#include "browser/KDListViewElement.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPURL.h"
#include "model/KNUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "settings/KDDLNASettings.h"
#include "support/OtherWindows.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <memory>

namespace rendertest {

// A row of the given location and media type; `mime` may be null and the row
// may have no playable address.
inline KDListViewElementPtr row(qint32 location, qint32 type, const QString& mime, bool withURL = true,
                                bool canBeUnsupported = true, const QList<KDCommandPtr>& extraCommands = {})
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setLocation(location);
    media->setType(type);
    media->setMime(mime);
    media->setFilename(QStringLiteral("item"));
    if (withURL)
        media->setUrl(KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:8200/MediaItems/1")));
    return KDListViewElement::elementWithName(QStringLiteral("item"), QString(), QStringLiteral("%icons%/image.png"),
                                              canBeUnsupported, nullptr, media, QStringLiteral("KDDefaultCell"),
                                              nullptr, extraCommands);
}

// One notification as the observer saw it, with whether its target was
// listed at that moment.
struct SeenNotification {
    QString name;
    KDRendererPtr renderer;
    const void* object = nullptr;
    bool listedWhenPosted = false;
};

// Records every renderer-list notification (added, removed, state changed,
// settings info updated) in the order they were posted.
class NotificationRecorder {
public:
    NotificationRecorder()
    {
        for (const QString& name :
             {KDRenderersList::rendererAddedNotification(), KDRenderersList::rendererRemovedNotification(),
              KDRenderersList::rendererStateChangedNotification(),
              KDRenderersList::rendererSettingsInfoUpdatedNotification()}) {
            foundation::NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const foundation::Notification& n) {
                    SeenNotification seen;
                    seen.name = n.name;
                    seen.renderer = n.value.value<KDRendererPtr>();
                    seen.object = n.object;
                    seen.listedWhenPosted = KDRenderersList::shared().allRenderers().contains(seen.renderer);
                    m_seen.append(seen);
                },
                this);
        }
    }
    ~NotificationRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }

    QList<SeenNotification> seen() const { return m_seen; }
    QStringList names() const
    {
        QStringList names;
        for (const SeenNotification& s : m_seen)
            names.append(s.name);
        return names;
    }
    void clear() { m_seen.clear(); }

private:
    QList<SeenNotification> m_seen;
};

// A fresh home, a main window whose root controller presents the alerts,
// and a target list read again from the home's user defaults.
class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDRenderersList::resetShared();
        KDDLNASettings::resetShared();
        m_window.setRootViewController(new ui::ViewController);
        ui::Application::setKeyWindow(&m_window);
    }

    void TearDown() override
    {
        testsupport::closeWindowsBesides(m_window);
        ui::Application::setKeyWindow(nullptr);
        KDRenderersList::resetShared();
        KDDLNASettings::resetShared();
    }

    // The alert on top of the window's root controller, or nullptr.
    KNAlertController* shownAlert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }

    static QStringList actionTitles(const KNAlertController* alert)
    {
        QStringList titles;
        for (const KNAlertActionPtr& action : alert->actions())
            titles.append(action->title());
        return titles;
    }

    testsupport::TestHome m_home;
    ui::Window m_window;
};

} // namespace rendertest
