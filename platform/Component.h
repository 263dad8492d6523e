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

protected:
    // Destroys the owned components, last created first. A class whose components need more
    // of it than the base calls this from its own destructor.
    void DestroyComponents();

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

} // namespace vexo
