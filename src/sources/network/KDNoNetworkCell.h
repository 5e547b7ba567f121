#pragma once

#include "browser/KDCollectionViewCell.h"

#include <QString>
#include <QStringList>

#include <optional>

class KDCoverImageView;
class QPushButton;
namespace ui {
class Label;
}

// The row shown in place of the discovered servers when nothing was found
// and local-network access is denied: a warning icon, a text asking to allow
// "Local Network" access and a "Settings" button. On the desktop the button
// opens the desktop's network settings program; it is hidden where none of
// the known ones is installed. Laid out per view mode (1: icon above the
// text, centred; 2 and 3: icon beside it); a minimized column shows the icon
// alone, filling the cell.
class KDNoNetworkCell : public KDCollectionViewCell {
    Q_OBJECT
public:
    explicit KDNoNetworkCell(QWidget* parent = nullptr);
    ~KDNoNetworkCell() override;

    KDCoverImageView* imageView() const { return m_imageView; }
    ui::Label* label() const { return m_label; }
    QPushButton* button() const { return m_button; }
    int viewMode() const { return m_viewMode; }
    bool minimized() const { return m_minimized; }

    // The settings program and its arguments: the first known one found on
    // PATH; an empty list when there is none.
    static QStringList settingsCommand();
    // Tests: replaces what settingsCommand() finds (an empty list: none).
    static void setSettingsCommandForTesting(const std::optional<QStringList>& command);

    void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported) override;

    void iconsView_applyLayoutWithSize(const QSizeF& size) override;
    void tilesView_applyLayoutWithSize(const QSizeF& size) override;
    void columnsView_applyLayoutWithSize(const QSizeF& size) override;
    void minimizedView_applyLayoutWithSize(const QSizeF& size) override;

    // Starts the settings program.
    void openSettings();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMode(int viewMode);
    void layoutSubviews();

    KDCoverImageView* m_imageView = nullptr;
    ui::Label* m_label = nullptr;
    QPushButton* m_button = nullptr;
    int m_viewMode = 0;
    bool m_minimized = false;
};
