#pragma once

#include <memory>

class KDSettingsListElement;
using KDSettingsListElementPtr = std::shared_ptr<KDSettingsListElement>;

// A cell of a settings grid (a ui::CollectionViewCell that also derives from
// this): shows one element.
class KDGridSettingsViewControllerCell {
public:
    virtual ~KDGridSettingsViewControllerCell() = default;
    virtual void configure(const KDSettingsListElementPtr& element) = 0;
};
