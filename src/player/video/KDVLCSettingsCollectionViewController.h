#pragma once

#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>

class KDVLCSettingsPanelChrome;
class KDVLCSettingsCollectionViewFlowLayout;

// Base grid screen of the in-player settings panels: square tiles in titled
// sections (titles shown upper-cased), drawn from `model`. A tap on a tile
// runs its action. Tiles of a "normal" section start from 120 points, of a
// "small" one from 90 (both scaled to the text size), as many per row as fit
// with at least 10 points between them; the sizes are cached per width.
class KDVLCSettingsCollectionViewController : public ui::ViewController,
                                              public ui::CollectionViewDataSource,
                                              public ui::CollectionViewDelegate {
    Q_OBJECT
public:
    struct CellModel {
        enum class Layout : quint8 { vertical = 0, overlay = 1 };
        Layout layout = Layout::vertical;
        QImage icon;
        QString title;
        bool selected = false;
        std::function<void()> actionHandler;
    };

    struct SectionModel {
        enum class Size : quint8 { small = 0, normal = 1 };
        QString title;
        Size size = Size::normal;
        QList<CellModel> cells;
    };

    struct Model {
        QList<SectionModel> sections;
    };

    // Flow layout: line spacing 10, inter-item spacing 0, insets 0/10/10/10.
    static constexpr qreal kLineSpacing = 10;
    static constexpr qreal kSideInset = 10;
    static constexpr qreal kBottomInset = 10;

    explicit KDVLCSettingsCollectionViewController(QObject* parent = nullptr);
    ~KDVLCSettingsCollectionViewController() override;

    const Model& model() const { return m_model; }
    // Stores the model and reloads the grid when it exists.
    void setModel(const Model& model);

    ui::CollectionView* collectionView();

    virtual void updateModel();
    virtual void onDone();

    KDVLCSettingsPanelChrome* chrome() const { return m_chrome; }
    void setTabBarItem(const QString& title, const QString& symbolName);
    void setDoneButton();

    // The tile size of a section (computed again when the width changed).
    QSizeF sizeForItemInSection(int section);
    qreal cachedWidth() const { return m_cachedWidth; }
    QSizeF cachedItemSizeNormal() const { return m_cachedItemSizeNormal; }
    QSizeF cachedItemSizeSmall() const { return m_cachedItemSizeSmall; }
    // Side of a square tile of base size `base` (points, before scaling) in a
    // grid `width` wide: n = ceil((W - 10) / (s + 10)), side floor((W - 10) / n) - 10.
    static qreal itemSide(qreal width, qreal base);

    // The text size changed: tile sizes and header height are computed again.
    void contentSizeCategoryDidChange();

    // Subclasses that override these call the base.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ui::CollectionViewDataSource / ui::CollectionViewDelegate
    int numberOfSectionsInCollectionView(ui::CollectionView* collectionView) override;
    int numberOfItemsInSection(ui::CollectionView* collectionView, int section) override;
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                   const ui::IndexPath& indexPath) override;
    ui::CollectionReusableView* viewForSupplementaryElementOfKind(ui::CollectionView* collectionView,
                                                                  const QString& kind,
                                                                  const ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView* collectionView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class KDVLCSettingsCollectionViewFlowLayout;

    Model m_model;
    QPointer<ui::CollectionView> m_collectionView;
    KDVLCSettingsCollectionViewFlowLayout* m_layout = nullptr;
    KDVLCSettingsPanelChrome* m_chrome;
    qreal m_cachedWidth = 0;
    QSizeF m_cachedItemSizeNormal;
    QSizeF m_cachedItemSizeSmall;
};
