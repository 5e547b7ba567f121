#pragma once

#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QListWidget;

// A picker of one value per wheel (component), carried by an alert. Reading
// the sections back gives each with `selected` replaced by the row the wheel
// shows now: that is how the owner learns the user's choice.
class KDVLCSettingsPickerViewController : public ui::ViewController {
    Q_OBJECT
public:
    struct Section {
        QStringList elements;
        int selected = 0;
    };

    explicit KDVLCSettingsPickerViewController(const QList<Section>& sections, QObject* parent = nullptr);

    QList<Section> sections() const;

    // The wheels, made on first use with each section's row selected.
    QWidget* pickerView();
    int numberOfComponents() const { return int(m_sections.size()); }
    int numberOfRowsInComponent(int component) const;
    QString titleForRow(int row, int component) const;
    int selectedRowInComponent(int component) const;
    void selectRow(int row, int component);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QList<Section> m_sections;
    QPointer<QWidget> m_pickerView;
    QList<QListWidget*> m_wheels;
};
