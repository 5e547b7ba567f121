#pragma once

#include "browser/KDListViewElement.h"

#include <QList>
#include <QString>

#include <memory>

// The header above one section of a grouped list. `headerClass` is the class
// name of the header view that shows it; that view receives
// setText(title, details, icon).
class KDLoaderHeader {
public:
    static std::shared_ptr<KDLoaderHeader> headerWithTitle(const QString& title, const QString& details,
                                                           const QString& icon, const QString& headerClass);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // May be null.
    QString details() const { return m_details; }
    void setDetails(const QString& details) { m_details = details; }
    // An icon path template; may be null.
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon) { m_icon = icon; }
    QString headerClass() const { return m_headerClass; }
    void setHeaderClass(const QString& headerClass) { m_headerClass = headerClass; }

private:
    QString m_title;
    QString m_details;
    QString m_icon;
    QString m_headerClass;
};

using KDLoaderHeaderPtr = std::shared_ptr<KDLoaderHeader>;

// One section of a grouped list: an optional header (none is shown for a null
// header) and its rows in display order.
class KDLoaderSection {
public:
    static std::shared_ptr<KDLoaderSection> sectionWithItems(const QList<KDListViewElementPtr>& items);
    static std::shared_ptr<KDLoaderSection> sectionWithHeader(const KDLoaderHeaderPtr& header,
                                                              const QList<KDListViewElementPtr>& items);

    KDLoaderHeaderPtr header() const { return m_header; }
    void setHeader(const KDLoaderHeaderPtr& header) { m_header = header; }
    QList<KDListViewElementPtr> items() const { return m_items; }
    void setItems(const QList<KDListViewElementPtr>& items) { m_items = items; }

private:
    KDLoaderHeaderPtr m_header;
    QList<KDListViewElementPtr> m_items;
};

using KDLoaderSectionPtr = std::shared_ptr<KDLoaderSection>;

// A grouped loader's whole answer: the sections in display order and the
// class name of the list layout that lays them out.
class KDGroupedResult {
public:
    static std::shared_ptr<KDGroupedResult> resultWithSections(const QList<KDLoaderSectionPtr>& sections,
                                                               const QString& layoutClass);

    QList<KDLoaderSectionPtr> sections() const { return m_sections; }
    void setSections(const QList<KDLoaderSectionPtr>& sections) { m_sections = sections; }
    QString layoutClass() const { return m_layoutClass; }
    void setLayoutClass(const QString& layoutClass) { m_layoutClass = layoutClass; }

private:
    QList<KDLoaderSectionPtr> m_sections;
    QString m_layoutClass;
};

using KDGroupedResultPtr = std::shared_ptr<KDGroupedResult>;
