#pragma once

#include "cast/KDRenderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

namespace ui {
class CustomViewBarButton;
}

// The "Play On:" screen: the known playback targets with the current one
// marked. The list is a snapshot taken before each appearance, kept live by
// the added and removed notifications while the screen is visible. A tap
// moves the mark; the marked target becomes current when the screen goes
// away ("done" or a tap outside the popover), never on the tap. "Refresh"
// restarts DLNA and Cast discovery and shows a spinner for 4 s. Each
// appearance creates both discoveries (their first creation sets the flags
// that start them at every later launch). Main thread only.
class KDRenderersViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit KDRenderersViewController(QObject* parent = nullptr);
    ~KDRenderersViewController() override;

    QList<KDRendererPtr> renderers() const { return m_renderers; }
    int selected() const { return m_selected; }
    ui::TableView* tableView() const { return m_table; }
    QAbstractButton* refreshButton() const { return m_refreshButton; }
    // Whether the spinner stands in place of the refresh button.
    bool isRefreshing() const { return m_refreshing; }

    void refresh();
    void done();

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    qreal heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 74; }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void rendererAdded(const KDRendererPtr& renderer);
    void rendererRemoved(const KDRendererPtr& renderer);
    void setCellChecked(int row, bool checked);
    void stopObserving();

    QList<KDRendererPtr> m_renderers;
    int m_selected = 0;
    bool m_observing = false;
    bool m_refreshing = false;
    ui::TableView* m_table = nullptr;
    QPointer<QAbstractButton> m_refreshButton;
    QPointer<ui::CustomViewBarButton> m_spinnerButton;
};
