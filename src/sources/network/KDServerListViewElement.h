#pragma once

#include "browser/KDListViewElement.h"

#include <QString>

#include <optional>

// One row of the servers screen. `elementType` and `elementId` say what the
// row stands for, so that a row rebuilt from fresh data (a new name after a
// description change, new commands) is equal to the row it replaces and the
// list keeps it selected.
class KDServerListViewElement : public KDListViewElement {
public:
    enum class ElementType : qint64 {
        undefined = 0,
        refresh = 1,
        addServer = 2,
        noNetwork = 3,
        dlnaServer = 4,
        smbHost = 5,
        manualSMB = 6,
        manualFTP = 7,
        dropbox = 8,
        googleDrive = 9,
        oneDrive = 10,
        openNetworkStream = 11,
    };
    // The case of a raw value; none outside 0...11.
    static std::optional<ElementType> elementTypeFromRawValue(qint64 rawValue);

    using KDListViewElement::KDListViewElement;

    ElementType elementType() const { return m_elementType; }
    void setElementType(ElementType type) { m_elementType = type; }
    // Null: none.
    QString elementId() const { return m_elementId; }
    void setElementId(const QString& elementId) { m_elementId = elementId; }

    // Not a server row: not equal. A row of type `undefined` on either side:
    // equal only to itself. Otherwise equal when the types match and both
    // rows carry equal ids.
    bool isEqual(const KDListViewElement& other) const override;

private:
    ElementType m_elementType = ElementType::undefined;
    QString m_elementId;
};

using KDServerListViewElementPtr = std::shared_ptr<KDServerListViewElement>;
