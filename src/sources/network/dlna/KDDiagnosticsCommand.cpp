/*
 * Fetches the metadata of one object from a media server and shows it as text that can be copied
 * and saved. The command only carries the two identifiers and presents the controller, which
 * starts the request at the end of viewDidLoad(). The blocking read runs on the global pool, and
 * its answer returns to the main thread, where showInfo() replaces the spinner with the text. The
 * action button stays disabled until then, so it cannot export a text that has not arrived.
 */
#include "sources/network/dlna/KDDiagnosticsCommand.h"

#include "access/dlna/KDDLNABrowser.h"
#include "model/KNAlertUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>

KDDiagnosticsCommand::KDDiagnosticsCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Diagnostics"));
}

std::shared_ptr<KDDiagnosticsCommand> KDDiagnosticsCommand::commandWithServerID(const QString& serverID,
                                                                              const QString& objectID)
{
    auto command = std::make_shared<KDDiagnosticsCommand>();
    command->m_serverID = serverID;
    command->m_objectID = objectID;
    return command;
}

void KDDiagnosticsCommand::executeWithMedia(const KDMediaInfoPtr&)
{
    auto* navigation = new ui::NavigationController(new KDDiagnosticsController(m_serverID, m_objectID));
    ui::ViewController* top = KNUtils::topViewController();
    // The navigation controller passes to the presenting screen only if the presentation succeeds.
    // With no top screen, or a refusal, it is still owned here and is deleted.
    if (!top || !top->presentViewController(navigation, true)) {
        qWarning("[KDDiagnosticsCommand] no screen to present on");
        delete navigation;
    }
}

KDDiagnosticsController::KDDiagnosticsController(const QString& serverID, const QString& objectID, QObject* parent)
    : ui::ViewController(parent)
    , m_serverID(serverID)
    , m_objectID(objectID)
{
}

QWidget* KDDiagnosticsController::loadView()
{
    QWidget* root = ui::ViewController::loadView();
    m_textView = new QPlainTextEdit(root);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setReadOnly(true);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Hidden until showInfo() has something to put in it, so that the spinner stands alone while
    // the request runs.
    m_textView->hide();
    m_activityIndicator = new ui::ActivityIndicator(root);
    m_activityIndicator->setStyle(ui::ActivityIndicator::Style::Large);
    return root;
}

void KDDiagnosticsController::viewDidLoad()
{
    setTitle(foundation::localized("Diagnostics"));
    m_doneButton = ui::Button::barButton(foundation::localized("Done"), true);
    connect(m_doneButton, &QAbstractButton::clicked, this, [this] { doneButtonPressed(); });
    setLeftBarButton(m_doneButton);
    m_actionButton = ui::Button::barButton(foundation::localized("Share"), false);
    connect(m_actionButton, &QAbstractButton::clicked, this, [this] { actionButtonPressed(); });
    m_actionButton->setEnabled(false);
    setRightBarButton(m_actionButton);
    m_activityIndicator->startAnimating();
    // Comes last because the answer ends up in showInfo(), which uses the text view, the spinner
    // and the action button without checking them.
    loadInfo();
}

void KDDiagnosticsController::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    m_textView->setGeometry(bounds);
    const QSize spinner = m_activityIndicator->sizeHint();
    // Moves back from the centre by half the spinner's size. In bounds of 400 by 300 the integer
    // centre is (199, 149), so a spinner of 36 by 36 would start at (181, 131).
    m_activityIndicator->setGeometry(QRect(bounds.center() - QPoint(spinner.width() / 2, spinner.height() / 2),
                                           spinner));
}

void KDDiagnosticsController::loadInfo()
{
    // The identifiers are copied so that the background task never reads the controller's members,
    // as the controller may be gone by then.
    const QString serverID = m_serverID;
    const QString objectID = m_objectID;
    // Becomes null when the controller is destroyed. The background task only passes it along; it
    // is tested and used on the main thread, where the screen lives.
    QPointer<KDDiagnosticsController> self(this);
    foundation::Dispatch::globalAsync([self, serverID, objectID] {
        const QString text = KDDLNABrowser::shared().getMetadataForObject(objectID, serverID);
        // The screen may have been closed meanwhile; the text then goes nowhere.
        foundation::Dispatch::mainAsync([self, text] {
            if (self)
                self->showInfo(text);
        });
    });
}

void KDDiagnosticsController::showInfo(const QString& text)
{
    m_activityIndicator->stopAnimating();
    m_activityIndicator->hide();
    m_textView->setPlainText(text);
    m_textView->show();
    // Enabled whatever the text says, so an error answer or an empty one can be exported too.
    m_actionButton->setEnabled(true);
}

void KDDiagnosticsController::doneButtonPressed()
{
    if (ui::ViewController* top = KNUtils::topViewController())
        top->dismissViewControllerAnimated(true);
}

void KDDiagnosticsController::actionButtonPressed()
{
    // Read once, so the clipboard and the file receive the same text. The copy is made before the
    // dialog opens and therefore stays on the clipboard even if saving is cancelled.
    const QString text = m_textView->toPlainText();
    QGuiApplication::clipboard()->setText(text);
    auto* dialog = new QFileDialog(view(), foundation::localized("Save As…"), QString(),
                                   foundation::localized("Text files (*.txt)"));
    dialog->setObjectName(QStringLiteral("KDDiagnosticsSaveDialog"));
    // open() returns at once, so the dialog outlives this method and has to delete itself when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->selectFile(QStringLiteral("Diagnostics.txt"));
    // Emitted only when a file is accepted; cancelling writes nothing. The text is captured by
    // value because the handler runs after this method has returned.
    connect(dialog, &QFileDialog::fileSelected, this, [text](const QString& path) {
        if (!foundation::AtomicFile::write(path, text.toUtf8(), "[KDDiagnosticsCommand]",
                                           foundation::AtomicFile::Kind::Export))
            KNAlertUtils::showError(foundation::localized("The text could not be saved."));
    });
    dialog->open();
}
