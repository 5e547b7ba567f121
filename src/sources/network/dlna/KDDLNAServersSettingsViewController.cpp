/*
 * Shows the settings sections with their titles moved from the header to a footer whose web
 * addresses can be clicked. viewDidLoad() registers the footer class, viewForFooterInSection()
 * dequeues a view of it and passes on the section's title, and the footer turns that plain text
 * into HTML. The text widget is built on first use and from then on follows the size of the
 * footer.
 */
#include "sources/network/dlna/KDDLNAServersSettingsViewController.h"

#include "platform/ui/Label.h"
#include "settings/KDSettingsSection.h"
#include "settings/KDSettingsViewClasses.h"

#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextBrowser>

namespace {

const QString kFooterIdentifier = QStringLiteral("Footer");
constexpr int kFooterInset = 5;

} // namespace

KDDLNAServersSettingsViewController::KDDLNAServersSettingsViewController(const QString& title,
                                                                         const KDSettingsCommandPtr& command,
                                                                         QObject* parent)
    : KDSettingsTableViewController(title, command, parent)
{
}

void KDDLNAServersSettingsViewController::registerClass()
{
    // The initialiser of a function-local static runs once, so repeated calls leave a single
    // registration.
    static const bool registered = [] {
        KDSettingsViewClasses::registerClass(
            QStringLiteral("KDDLNAServersSettingsViewController"),
            [](const QString& title, const KDSettingsCommandPtr& command) -> ui::ViewController* {
                return new KDDLNAServersSettingsViewController(title, command);
            });
        return true;
    }();
    Q_UNUSED(registered);
}

void KDDLNAServersSettingsViewController::viewDidLoad()
{
    KDSettingsTableViewController::viewDidLoad();
    // Kind and identifier must match those used for dequeuing in viewForFooterInSection(). The
    // static_cast there relies on this factory making nothing but KDDLNAServersSettingsFooterView.
    tableView()->registerSupplementaryViewClass(QLatin1String(ui::kElementKindSectionFooter), kFooterIdentifier,
                                                [] { return new KDDLNAServersSettingsFooterView; });
}

QString KDDLNAServersSettingsViewController::titleForHeaderInSection(ui::TableView*, int)
{
    // Left empty because the title appears in the footer; returning it here would show it twice.
    return QString();
}

ui::CollectionReusableView* KDDLNAServersSettingsViewController::viewForFooterInSection(ui::TableView* tableView,
                                                                                       int section)
{
    // The section number is checked against m_sections before it is used as an index; a number out
    // of range gets no footer.
    if (!tableView || section < 0 || section >= m_sections.size())
        return nullptr;
    auto* footer = static_cast<KDDLNAServersSettingsFooterView*>(tableView->dequeueReusableSupplementaryView(
        QLatin1String(ui::kElementKindSectionFooter), kFooterIdentifier, ui::IndexPath {section, 0}));
    if (footer)
        footer->setText(m_sections[section]->title);
    return footer;
}

qreal KDDLNAServersSettingsViewController::heightForFooterInSection(ui::TableView*, int)
{
    return FooterHeight;
}

KDDLNAServersSettingsFooterView::KDDLNAServersSettingsFooterView(QWidget* parent)
    : ui::CollectionReusableView(parent)
{
}

QTextBrowser* KDDLNAServersSettingsFooterView::textView()
{
    if (!m_textView) {
        m_textView = new QTextBrowser(this);
        m_textView->setReadOnly(true);
        m_textView->setOpenExternalLinks(true);
        m_textView->setFrameShape(QFrame::NoFrame);
        m_textView->setFont(ui::Label::systemFont(14));
        m_textView->setStyleSheet(QStringLiteral("background: transparent; color: rgb(142, 142, 147);"));
        // The geometry is set here as well as in resizeEvent(), which skips the widget while it
        // does not exist. A footer of 320 by 100 leaves 310 by 90 for the text.
        m_textView->setGeometry(rect().adjusted(kFooterInset, kFooterInset, -kFooterInset, -kFooterInset));
        // Qt keeps a child hidden when it is added to a parent that is already visible, so it has
        // to be shown explicitly.
        m_textView->show();
    }
    return m_textView;
}

void KDDLNAServersSettingsFooterView::setText(const QString& text)
{
    // Addresses in the text become links.
    static const QRegularExpression address(QStringLiteral("(https?://[^\\s<]+)"));
    // Escaping comes before the links are inserted. This way markup characters in the title appear
    // as plain text, while the anchor tags added next stay intact; the other order would escape
    // the anchors too.
    QString html = text.toHtmlEscaped();
    html.replace(address, QStringLiteral("<a href=\"\\1\">\\1</a>"));
    textView()->setHtml(QStringLiteral("<div align=\"center\">%1</div>").arg(html));
}

void KDDLNAServersSettingsFooterView::resizeEvent(QResizeEvent* event)
{
    ui::CollectionReusableView::resizeEvent(event);
    if (m_textView)
        m_textView->setGeometry(rect().adjusted(kFooterInset, kFooterInset, -kFooterInset, -kFooterInset));
}
