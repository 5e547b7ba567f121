#pragma once

#include "model/KNURL.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
namespace ui {
class Button;
}

// The network stream form: the title "Open Network Stream" with a close
// button (Escape closes too), an address field with "Open" (disabled while the field is empty;
// Return opens too), and under "History" the addresses opened before, one
// per row. A click on a row opens it; a swipe to the left over a row or the
// Delete key on the selected row removes it from the history. Opening an
// address that makes a KNAnyURL puts its text (without user name and
// password) first in the stored history; the address (or none) then goes to
// `handler`.
class KDOpenNetworkStreamView : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(const KNURLPtr& url)>;

    KDOpenNetworkStreamView(const QStringList& history, Handler handler, std::function<void()> dismiss,
                            QWidget* parent = nullptr);

    QString url() const;
    void setUrl(const QString& url);
    QStringList history() const { return m_history; }

    QLineEdit* urlField() const { return m_urlField; }
    QPushButton* openButton() const { return m_openButton; }
    ui::Button* closeButton() const { return m_closeButton; }
    QListWidget* historyList() const { return m_historyList; }
    QLabel* historyHeader() const { return m_historyHeader; }

    // Opens `text`: the "Open" button with the field's text, a history row
    // with the row's.
    void openAddress(const QString& text);
    // Removes the history rows at `rows` and stores the rest.
    void deleteRows(const QList<int>& rows);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadHistory();
    void updateOpenButton();
    void layoutSubviews();

    Handler m_handler;
    std::function<void()> m_dismiss;
    QStringList m_history;
    QLabel* m_title = nullptr;
    ui::Button* m_closeButton = nullptr;
    QLineEdit* m_urlField = nullptr;
    QPushButton* m_openButton = nullptr;
    QLabel* m_historyHeader = nullptr;
    QListWidget* m_historyList = nullptr;
};

// The form-sheet screen that hosts the form; the address field takes the
// keyboard focus when it appears.
class KDOpenNetworkStreamViewController : public ui::ViewController {
    Q_OBJECT
public:
    KDOpenNetworkStreamViewController(const QStringList& history, KDOpenNetworkStreamView::Handler handler,
                                      QObject* parent = nullptr);

    KDOpenNetworkStreamView* form() const { return m_form; }

protected:
    QWidget* loadView() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;

private:
    QStringList m_history;
    KDOpenNetworkStreamView::Handler m_handler;
    QPointer<KDOpenNetworkStreamView> m_form;
};
