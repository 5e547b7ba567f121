#pragma once

// Stand-ins shared by the plain and grouped list screen tests: a command that
// records what a list asks of it, a playback target that refuses the rows it
// is told to, and a column stack that records its questions and pushes.

#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDCommand.h"
#include "browser/KDListViewElement.h"
#include "cast/KDRenderer.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace listtest {

// Records what the list asks of it.
class RecordingCommand : public KDCommand {
public:
    RecordingCommand(qint32 type, const QString& name = QString(), bool isDelete = false)
    {
        setType(type);
        if (!name.isNull())
            setName(name);
        setIsDelete(isDelete);
    }
    QWidget* controllerWithFrame(const QRectF& frame) override
    {
        auto* view = new QWidget;
        view->setGeometry(frame.toRect());
        return view;
    }
    void executeWithMedia(const KDMediaInfoPtr& media) override { executed.append(media); }
    void executeWithArray(const QList<KDMediaInfoPtr>& array) override { arrays.append(array); }
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override
    {
        plays.append(array);
        starts.append(start);
    }
    void addToMediaArray(const QList<KDMediaInfoPtr>& array) override { added.append(array); }

    QList<KDMediaInfoPtr> executed;
    QList<QList<KDMediaInfoPtr>> arrays;
    QList<QList<KDMediaInfoPtr>> plays;
    QList<qsizetype> starts;
    QList<QList<KDMediaInfoPtr>> added;
};
using RecordingCommandPtr = std::shared_ptr<RecordingCommand>;

inline RecordingCommandPtr command(qint32 type, const QString& name = QString(), bool isDelete = false)
{
    return std::make_shared<RecordingCommand>(type, name, isDelete);
}

// A playback target that refuses the rows it is told to.
class ScriptedRenderer : public KDRenderer {
public:
    explicit ScriptedRenderer(const QString& uuid = QStringLiteral("uuid:list-tv"))
        : KDRenderer(KDRendererTypeDLNA, uuid, QStringLiteral("Test TV"), QString())
    {
    }
    bool canPlayElement(const KDListViewElementPtr& element) const override
    {
        return element && !refused.contains(element.get());
    }
    void showUnsupportedWarningForElement(const KDListViewElementPtr& element) override { warnings.append(element); }

    QSet<const KDListViewElement*> refused;
    QList<KDListViewElementPtr> warnings;
};

// The column stack.
class RecordingStack : public KDCollectionViewTemplateDelegate {
public:
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol* view) override
    {
        askedBy.append(view);
        return allow;
    }
    void collectionPushNextController(KDColumnProvider provider, const QString& name,
                                      std::optional<ui::IndexPath> selected) override
    {
        names.append(name);
        selections.append(selected);
        views.emplace_back(provider(QRectF(0, 0, 300, 400)));
    }

    bool allow = true;
    QList<KDCollectionViewTemplateProtocol*> askedBy;
    QStringList names;
    QList<std::optional<ui::IndexPath>> selections;
    std::vector<std::unique_ptr<QWidget>> views;
};

} // namespace listtest
