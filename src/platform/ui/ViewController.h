#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace ui {

// A screen: a QObject owning one root widget, created on first use of view().
// Presentation only records who presents whom; showing the presented screen
// is left to the window that hosts the controllers.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The root widget, created (and viewDidLoad() called) on first use.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    // The controller this one presents, and the one presenting this one.
    ViewController* presentedViewController() const { return m_presented; }
    ViewController* presentingViewController() const { return m_presenting; }

    // Records that this controller presents `vc`. A controller without a
    // parent becomes a child of this one. Refused (false) for nullptr, for
    // this controller itself, while this controller already presents one, or
    // when `vc` is already presented elsewhere.
    bool presentViewController(ViewController* vc);

    // Ends the presentation this controller makes; when it presents nothing,
    // asks its presenting controller to end the presentation of this one. The
    // dismissed controller (and what it presents in turn) is released; one
    // owned by its presenter is deleted later.
    void dismissViewController();

protected:
    // Builds the root widget; the default is a plain QWidget.
    virtual QWidget* loadView();
    // Called once, right after the root widget was created.
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> m_view;
    QString m_title;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
};

} // namespace ui
