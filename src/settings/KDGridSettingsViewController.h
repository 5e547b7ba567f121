#pragma once

#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"
#include "settings/KDSettingsViewControllerProtocol.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;
class KDGridSettingsViewControllerCell;

// A settings screen drawn as a grid of square cells of one cell class (a
// ui::CollectionViewCell that also derives from
// KDGridSettingsViewControllerCell), for pictures such as backgrounds and
// application icons. A tap on an Execute element runs it; every other type is
// ignored. Re-reads its sections on "settingsViewControllerReloadNotification"
// once its view is loaded. Main thread only.
class KDGridSettingsViewController : public ui::ViewController,
                                     public KDSettingsViewControllerProtocol,
                                     public ui::CollectionViewDataSource,
                                     public ui::CollectionViewDelegate {
    Q_OBJECT
public:
    using CellFactory = std::function<ui::CollectionViewCell*()>;

    static constexpr qreal PreferredWidth = 340;
    static constexpr qreal PreferredHeight = 510;

    // Reads the sections at once. `cellFactory` makes the grid's cells.
    KDGridSettingsViewController(const QString& title, const KDSettingsCommandPtr& command, CellFactory cellFactory,
                                 QObject* parent = nullptr);
    ~KDGridSettingsViewController() override;

    // A grid of cells of class Cell.
    template <class Cell>
    static KDGridSettingsViewController* create(const QString& title, const KDSettingsCommandPtr& command)
    {
        return new KDGridSettingsViewController(title, command, [] { return new Cell; });
    }

    // The side of the square cells for a grid `width` points wide:
    // (W - 1) / ceil((W - 1) / 129) - 1.
    static qreal itemSide(qreal width);

    KDSettingsCommandPtr command() const override { return m_command; }
    QList<KDSettingsSectionPtr> sections() const override { return m_sections; }

    ui::CollectionView* collectionView();
    QAbstractButton* doneButton();

    // Re-reads the sections from the command and reloads the grid.
    void reloadData();
    // Dismisses the presented settings (the whole navigation stack), animated.
    void done();

    int numberOfSectionsInCollectionView(ui::CollectionView* collectionView) override;
    int numberOfItemsInSection(ui::CollectionView* collectionView, int section) override;
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                   const ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView* collectionView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    class Layout;

    KDSettingsCommandPtr m_command;
    QList<KDSettingsSectionPtr> m_sections;
    CellFactory m_cellFactory;
    QPointer<ui::CollectionView> m_collectionView;
    QPointer<QAbstractButton> m_doneButton;
};
