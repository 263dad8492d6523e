#pragma once
// A small stand-in for the component model: a name, an owner, and the components
// the owner destroys with itself.
#include <string>
#include <vector>

namespace vexo {

class TComponent {
public:
    explicit TComponent(TComponent* AOwner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return FOwner; }
    const std::vector<TComponent*>& Components() const { return FComponents; }

    // Components are never created inside a form designer here.
    static constexpr bool Designing() { return false; }

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

} // namespace vexo
