/*
 * Ties a component's life to its owner: the constructor registers it there, and the destructor
 * deletes what it owns, newest first.
 */
#include "platform/Component.h"

#include <algorithm>

namespace vexo {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (FOwner) {
        auto& Siblings = FOwner->FComponents;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* Last = FComponents.back();
        FComponents.pop_back();
        // Already off the list, so the child's destructor need not search it.
        Last->FOwner = nullptr;
        delete Last;
    }
}

} // namespace vexo
