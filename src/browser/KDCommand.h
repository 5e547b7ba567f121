#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;
class KDMediaInfo;
class KDRenderer;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// Command types: how a list runs a row's command.
enum KDCommandType : qint32 {
    KDCommandTypeOpen = 0,          // open the next column with controllerWithFrame(frame)
    KDCommandTypeLoadAndOpen = 1,   // executeAndLoadWithMedia, then controllerWithFrame(frame, userInfo)
    KDCommandTypeExecute = 2,       // executeWithMedia(media)
    KDCommandTypeExecuteWithView = 3, // executeWithMedia(media, popoverView)
    KDCommandTypeExecuteWithList = 4, // executeWithArray(records of the tapped kind the target can play)
    KDCommandTypePlayList = 5,      // playMediaArray(same records, index of the tapped one)
};

// Every screen and action of the browser. Subclasses set their own type and
// name in their constructor; every method has a do-nothing default.
class KDCommand : public std::enable_shared_from_this<KDCommand> {
public:
    KDCommand();
    virtual ~KDCommand();

    // A new instance of T made with its plain constructor (the class method
    // `command` of every command class).
    template <class T = KDCommand>
    static std::shared_ptr<T> command() { return std::make_shared<T>(); }

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }
    bool isDelete() const { return m_isDelete; }
    void setIsDelete(bool isDelete) { m_isDelete = isDelete; }

    // The next column's view laid out in `frame` (a QWidget that also derives
    // from KDCollectionViewTemplateProtocol); the caller owns it. Base: null.
    virtual QWidget* controllerWithFrame(const QRectF& frame);
    // Same, built from the user info this command produced in
    // executeAndLoadWithMedia. Base: null.
    virtual QWidget* controllerWithFrame(const QRectF& frame, const QVariant& userInfo);

    virtual void executeWithMedia(const KDMediaInfoPtr& media);
    virtual void executeWithMedia(const KDMediaInfoPtr& media, QWidget* popoverView);
    virtual void executeWithArray(const QList<KDMediaInfoPtr>& array);
    // Prepares, then calls `block` with the user info when the column should
    // open; it may never call it. Base: does not call it.
    virtual void executeAndLoadWithMedia(const KDMediaInfoPtr& media, std::function<void(const QVariant& userInfo)> block);
    virtual void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start);
    // Appends records to the playback this command started.
    virtual void addToMediaArray(const QList<KDMediaInfoPtr>& array);

private:
    QString m_name;
    qint32 m_type = KDCommandTypeExecute;
    bool m_isDelete = false;
};

using KDCommandPtr = std::shared_ptr<KDCommand>;

// The play request a plain list keeps after a type-5 tap, so rows that arrive
// later can join the playback. It never keeps the command alive.
class KDRuntimeInfo {
public:
    static std::shared_ptr<KDRuntimeInfo> runtimeInfoWithCommand(const KDCommandPtr& command, qint32 mediaType,
                                                                 std::shared_ptr<KDRenderer> renderer);

    KDCommandPtr command() const { return m_command.lock(); }
    qint32 mediaType() const { return m_mediaType; }
    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }

private:
    std::weak_ptr<KDCommand> m_command;
    qint32 m_mediaType = 0;
    std::shared_ptr<KDRenderer> m_renderer;
};

using KDRuntimeInfoPtr = std::shared_ptr<KDRuntimeInfo>;
