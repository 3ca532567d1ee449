// A place on a window that several controls share at the same geometry.
//
// The window says of each member whether it is shown; of the shown members
// only the topmost is really visible. Qt gives a shown but covered control
// Tab focus, mouse clicks at its uncovered edges and its access key, so a
// covered E&xit would make Alt+X ambiguous with the E&xtract above it: the
// covered ones are hidden for real while the model keeps them shown.
//
// Copies share one place, so a stack can be built and assigned by value.
#pragma once

#include <QList>

#include <initializer_list>
#include <memory>

class QWidget;

namespace quarrix {

class ControlStack {
public:
    ControlStack();
    // Members top-down: the first lies above all the others.
    ControlStack(std::initializer_list<QWidget *> topDown);

    // Adds a member below the existing ones, shown as it is now
    // (!isHidden()). A widget belongs to one place only: false if it is
    // already a member of this or another one.
    bool add(QWidget *member);
    bool contains(const QWidget *widget) const;
    QList<QWidget *> members() const;

    // The window's model; a widget that is not a member is left alone.
    void setShown(QWidget *member, bool shown);
    bool isShown(const QWidget *member) const;

    // The topmost shown member, the one the user sees; null if none is shown.
    QWidget *visibleMember() const;

private:
    struct Place;
    void update() const;
    std::shared_ptr<Place> place_;
};

} // namespace quarrix
