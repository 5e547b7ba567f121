#pragma once

#include "model/StringWithStyle.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "sources/cloud/tvrelay/KDATVFlowController.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class KDATVLoadingController;
class QAbstractButton;

// The first screen of a television sign-in: the televisions the flow's
// client finds, one card row each, the ticked one marked with a filled check
// circle; "Next" (enabled only while one is ticked) hands the ticked one to
// the completion. While none is found the loading view shows the flow's
// instructions instead of the list. The screen is the client's delegate
// while it is in view and holds the flow strongly: the flow lives as long as
// its screens. Main thread only.
class KDATVAuthSelectTVController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public KNP2PClientDelegate {
    Q_OBJECT
public:
    using Completion = std::function<void(const KNP2PRemotePeerPtr& peer)>;

    static KDATVAuthSelectTVController* make(KDATVFlowControllerPtr flowController,
                                             std::shared_ptr<KNP2PClient> client, const QString& text,
                                             const QList<StringWithStyle>& textParams, Completion completion);
    ~KDATVAuthSelectTVController() override;

    ui::TableView* tableView() const { return m_tableView; }
    QAbstractButton* nextButton() const { return m_nextButton; }
    QWidget* contentView() const { return m_contentView; }
    KDATVLoadingController* loadingController() const { return m_loadingController; }
    QWidget* tableHeaderView() const { return m_headerView; }

    KDATVFlowControllerPtr flowController() const { return m_flowController; }
    std::shared_ptr<KNP2PClient> p2pClient() const { return m_p2pClient; }
    QList<KNP2PRemotePeerPtr> remoteClients() const { return m_remoteClients; }
    KNP2PRemotePeerPtr selectedClient() const { return m_selectedClient; }
    QString text() const { return m_text; }
    QList<StringWithStyle> textParams() const { return m_textParams; }

    // Actions.
    void cancel();
    void nextButtonClicked();

    void remotePeersChanged(const QList<KNP2PRemotePeerPtr>& clients) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    qreal heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 80; }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    explicit KDATVAuthSelectTVController(QObject* parent = nullptr);
    void updateNextButton();

    ui::TableView* m_tableView = nullptr;
    QAbstractButton* m_nextButton = nullptr;
    QWidget* m_contentView = nullptr;
    QWidget* m_headerView = nullptr;
    KDATVLoadingController* m_loadingController = nullptr;

    KDATVFlowControllerPtr m_flowController;
    std::shared_ptr<KNP2PClient> m_p2pClient;
    Completion m_completion;
    QList<KNP2PRemotePeerPtr> m_remoteClients;
    KNP2PRemotePeerPtr m_selectedClient;
    QString m_text;
    QList<StringWithStyle> m_textParams;
};
