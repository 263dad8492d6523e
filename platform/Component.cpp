#include "Component.h"

#include <algorithm>

namespace vexo {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    // Owned components go last-created first, so a component may rely on those created before it.
    while (!FComponents.empty()) {
        TComponent* Last = FComponents.back();
        FComponents.pop_back();
        Last->FOwner = nullptr;
        delete Last;
    }
    if (FOwner) {
        auto& Siblings = FOwner->FComponents;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
}

} // namespace vexo
