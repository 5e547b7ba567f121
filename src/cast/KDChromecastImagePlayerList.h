/*
 * Shows a set of pictures handed in through setters and gives a tapped row back through one
 * delegate call. The setters only store their values: these take effect in viewWillAppear() or
 * reload(), so a change while the list is open needs a reload() after it.
 */
#pragma once

#include "model/KDMediaInfo.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>

class KDCoverImageView;
class KNCoverArt;
// Receives the tapped row as an index, from 0, into the list given to setMediaList(). The call
// comes while the list is still open.
class KDChromecastImagePlayerListDelegate {
public:
    virtual ~KDChromecastImagePlayerListDelegate() = default;
    virtual void chromecastImagePlayerListSelectImageAtIndex(qsizetype index) = 0;
};


// A row of the picture list: the title and the cover over the photo icon.
class KDChromecastImagePlayerListCell : public ui::TableViewCell {
    Q_OBJECT
public:
    explicit KDChromecastImagePlayerListCell(QWidget* parent = nullptr);
    ui::Label* nameLabel() const { return textLabel(); }
    KDCoverImageView* coverView() const { return m_coverView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KDCoverImageView* m_coverView;
};

// The list of the picture player's pictures (titled with the device's
// name); a tapped row becomes current in the player, and the list stays
// open until "done".
class KDChromecastImagePlayerList : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit KDChromecastImagePlayerList(QObject* parent = nullptr);

    KDChromecastImagePlayerListDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDChromecastImagePlayerListDelegate* delegate) { m_delegate = delegate; }
    void setChromecastName(const QString& name) { m_chromecastName = name; }
    void setMediaList(const QList<KDMediaInfoPtr>& list) { m_mediaList = list; }
    void setCoversList(const QList<std::shared_ptr<KNCoverArt>>& list) { m_coversList = list; }
    void setCurrentMediaIndex(qsizetype index) { m_currentMediaIndex = index; }
    QList<KDMediaInfoPtr> mediaList() const { return m_mediaList; }
    qsizetype currentMediaIndex() const { return m_currentMediaIndex; }
    ui::TableView* tableView() const { return m_table; }

    void reload();
    void onDone();

    int numberOfRowsInSection(ui::TableView*, int) override { return int(m_mediaList.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;
    void viewWillAppear(bool animated) override;

private:
    // Not owned and not reset by itself: the delegate has to outlive the list or be cleared with
    // setDelegate(nullptr). Null means taps only move the local index.
    KDChromecastImagePlayerListDelegate* m_delegate = nullptr;
    QString m_chromecastName;
    QList<KDMediaInfoPtr> m_mediaList;
    // Matched to m_mediaList by index, with null for a picture that has no cover.
    QList<std::shared_ptr<KNCoverArt>> m_coversList;
    // Set by the owner and by taps. Outside the list's range no row is selected.
    qsizetype m_currentMediaIndex = 0;
    // Null until loadView() has run.
    ui::TableView* m_table = nullptr;
};
