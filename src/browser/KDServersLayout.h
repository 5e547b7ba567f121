#pragma once

#include "browser/KDCollectionViewLayout.h"

#include <QList>

// The layouts of the Servers screen. Its sections are, in order, discovered
// servers ("Auto"), manual servers ("Manual") and other sources ("Other");
// a section whose hide flag is set in KDGeneralSettings keeps its header and
// loses its rows. Without local network, row 0 of the first section is a
// wide notice in place of the discovered servers.
class KDServersLayout : public KDCollectionViewLayout {
public:
    explicit KDServersLayout(QObject* parent = nullptr);
};

class KDServersNoNetworkLayout : public KDCollectionViewLayout {
public:
    explicit KDServersNoNetworkLayout(QObject* parent = nullptr);
};

// Shared by every servers formatter: all frames are computed in
// prepareLayout(); the queries return them moved down by deltaY, and an empty
// rectangle for an index path or section without one.
class KDServersFormatterBase : public KDCollectionViewLayoutFormatter {
public:
    bool noNetworkLayout() const { return m_noNetworkLayout; }
    int deltaY() const { return m_deltaY; }

    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QRectF frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const override;

protected:
    // Whether the settings hide the rows of that section.
    static bool isSectionHidden(int section);
    void setItemFrame(const ui::IndexPath& indexPath, const QRectF& frame);
    // Resets the frames; keeps the bounds of the pass in m_bounds.
    void beginPass();
    // Content size (W, y) and deltaY centring shorter content.
    void finishPass(qreal y);

    bool m_noNetworkLayout = false;
    int m_deltaY = 0;
    QSizeF m_bounds;
    QSizeF m_contentSize;
    QList<QList<QRectF>> m_itemsFrames;  // by section, then row
    QList<QRectF> m_supplementaryFrames; // one header per section
};

class KDServersIconsLayout : public KDServersFormatterBase {
public:
    void prepareLayout() override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
};

class KDServersTilesLayout : public KDServersFormatterBase {
public:
    void prepareLayout() override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
};

class KDServersColumnsLayout : public KDServersFormatterBase {
public:
    void prepareLayout() override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
};

// The same strip with or without network; no headers.
class KDServersMinimizedLayout : public KDServersFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForSupplementaryViewAtIndexPath(const ui::IndexPath&) const override { return QRectF(); }
    QSizeF collectionViewContentSize() const override { return m_bounds; }

    int minimizedSize() const { return m_minimizedSize; }
    int minimizedSmallSize() const { return m_minimizedSmallSize; }

private:
    int m_minimizedSize = 0;
    int m_minimizedSmallSize = 0;
};

class KDServersIconsNoNetworkLayout : public KDServersIconsLayout {
public:
    KDServersIconsNoNetworkLayout() { m_noNetworkLayout = true; }
};

class KDServersTilesNoNetworkLayout : public KDServersTilesLayout {
public:
    KDServersTilesNoNetworkLayout() { m_noNetworkLayout = true; }
};

class KDServersColumnsNoNetworkLayout : public KDServersColumnsLayout {
public:
    KDServersColumnsNoNetworkLayout() { m_noNetworkLayout = true; }
};

class KDServersMinimizedNoNetworkLayout : public KDServersMinimizedLayout {
public:
    KDServersMinimizedNoNetworkLayout() { m_noNetworkLayout = true; }
};
