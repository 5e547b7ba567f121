/*
 * Builds the objects that make up a grouped loader's answer: a header goes into a section, and
 * sections go into a result. Each factory fills a new shared object and stores its arguments
 * unchecked, so null headers and empty lists or names pass through.
 */
#include "browser/KDGroupedResult.h"

std::shared_ptr<KDLoaderHeader> KDLoaderHeader::headerWithTitle(const QString& title, const QString& details,
                                                                const QString& icon, const QString& headerClass)
{
    auto header = std::make_shared<KDLoaderHeader>();
    header->m_title = title;
    header->m_details = details;
    header->m_icon = icon;
    header->m_headerClass = headerClass;
    return header;
}

std::shared_ptr<KDLoaderSection> KDLoaderSection::sectionWithItems(const QList<KDListViewElementPtr>& items)
{
    return sectionWithHeader(nullptr, items);
}

std::shared_ptr<KDLoaderSection> KDLoaderSection::sectionWithHeader(const KDLoaderHeaderPtr& header,
                                                                    const QList<KDListViewElementPtr>& items)
{
    auto section = std::make_shared<KDLoaderSection>();
    // The header is shared, not cloned: a later setTitle() on it shows in this section too.
    section->m_header = header;
    section->m_items = items;
    return section;
}

std::shared_ptr<KDGroupedResult> KDGroupedResult::resultWithSections(const QList<KDLoaderSectionPtr>& sections,
                                                                     const QString& layoutClass)
{
    auto result = std::make_shared<KDGroupedResult>();
    // The list is the result's own, but its sections are shared with the caller.
    result->m_sections = sections;
    result->m_layoutClass = layoutClass;
    return result;
}
