/*
 * Builds a row of list widgets, one per section, and answers questions about rows from the stored
 * sections and the live lists together. The lists are made on the first call of pickerView(),
 * which viewDidLoad() makes if nobody did so earlier; until then the stored `selected` values
 * stand for the choice. The stored sections stay as constructed, so sections() writes the current
 * rows into a copy.
 */
#include "player/video/KDVLCSettingsPickerViewController.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// The height of the platform's picker wheels.
constexpr int kPickerHeight = 216;
constexpr int kPickerWidth = 320;
} // namespace

KDVLCSettingsPickerViewController::KDVLCSettingsPickerViewController(const QList<Section>& sections,
                                                                     QObject* parent)
    : ui::ViewController(parent)
    , m_sections(sections)
{
}

QList<KDVLCSettingsPickerViewController::Section> KDVLCSettingsPickerViewController::sections() const
{
    QList<Section> result = m_sections;
    for (int i = 0; i < result.size(); ++i)
        result[i].selected = selectedRowInComponent(i);
    return result;
}

QWidget* KDVLCSettingsPickerViewController::pickerView()
{
    if (m_pickerView)
        return m_pickerView;
    auto* picker = new QWidget;
    picker->resize(kPickerWidth, kPickerHeight);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int component = 0; component < m_sections.size(); ++component) {
        auto* wheel = new QListWidget(picker);
        wheel->setSelectionMode(QAbstractItemView::SingleSelection);
        wheel->addItems(m_sections.at(component).elements);
        row->addWidget(wheel);
        m_wheels.append(wheel);
    }
    m_pickerView = picker;
    // selectRow() finds its wheel through m_wheels, so the rows are selected once that list is
    // filled. A stored row out of range, such as 5 of 3 elements, is ignored there.
    for (int component = 0; component < m_sections.size(); ++component)
        selectRow(m_sections.at(component).selected, component);
    return picker;
}

int KDVLCSettingsPickerViewController::numberOfRowsInComponent(int component) const
{
    if (component < 0 || component >= m_sections.size())
        return 0;
    return int(m_sections.at(component).elements.size());
}

QString KDVLCSettingsPickerViewController::titleForRow(int row, int component) const
{
    if (component < 0 || component >= m_sections.size())
        return QString();
    // value() gives an empty string for a row out of range, where at() would assert.
    return m_sections.at(component).elements.value(row);
}

int KDVLCSettingsPickerViewController::selectedRowInComponent(int component) const
{
    if (component < 0 || component >= m_sections.size())
        return -1;
    // A wheel without a current row reports -1; the stored row answers then, as it does before the
    // wheels exist.
    if (component < m_wheels.size() && m_wheels.at(component) && m_wheels.at(component)->currentRow() >= 0)
        return m_wheels.at(component)->currentRow();
    return m_sections.at(component).selected;
}

void KDVLCSettingsPickerViewController::selectRow(int row, int component)
{
    if (component < 0 || component >= m_wheels.size() || row < 0 || row >= numberOfRowsInComponent(component))
        return;
    QListWidget* wheel = m_wheels.at(component);
    wheel->setCurrentRow(row);
    wheel->scrollToItem(wheel->item(row), QAbstractItemView::PositionAtCenter);
}

QWidget* KDVLCSettingsPickerViewController::loadView()
{
    return new QWidget;
}

void KDVLCSettingsPickerViewController::viewDidLoad()
{
    QWidget* picker = pickerView();
    auto* pin = new QVBoxLayout(view());
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(picker);
    // The size comes from the picker itself, which pickerView() makes 320 x 216.
    setPreferredContentSize(QSizeF(picker->size()));
}
