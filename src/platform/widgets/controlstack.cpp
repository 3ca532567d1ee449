#include "platform/widgets/controlstack.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QtDebug>

namespace quarrix {

namespace {
// Marks a widget with the place that holds it, so that no two places fight
// over its visibility.
constexpr const char *kPlaceProperty = "_quarrix_controlStack";
} // namespace

struct ControlStack::Place {
    struct Member {
        QPointer<QWidget> widget;
        bool shown;
    };
    QList<Member> members;

    ~Place() {
        for (const Member &m : members)
            if (m.widget && m.widget->property(kPlaceProperty).toULongLong() == id())
                m.widget->setProperty(kPlaceProperty, QVariant());
    }
    qulonglong id() const { return reinterpret_cast<quintptr>(this); }
    const Member *find(const QWidget *w) const {
        for (const Member &m : members)
            if (w && m.widget == w)
                return &m;
        return nullptr;
    }
};

ControlStack::ControlStack() : place_(std::make_shared<Place>()) {}

ControlStack::ControlStack(std::initializer_list<QWidget *> topDown) : ControlStack() {
    for (QWidget *w : topDown)
        add(w);
}

bool ControlStack::add(QWidget *member) {
    if (!member)
        return false;
    const QVariant owner = member->property(kPlaceProperty);
    if (owner.isValid()) {
        qWarning("ControlStack: %s %s already belongs to a place", member->metaObject()->className(),
                 qPrintable(member->objectName()));
        return false;
    }
    member->setProperty(kPlaceProperty, place_->id());
    place_->members.append({member, !member->isHidden()});
    update();
    return true;
}

bool ControlStack::contains(const QWidget *widget) const { return place_->find(widget) != nullptr; }

QList<QWidget *> ControlStack::members() const {
    QList<QWidget *> out;
    for (const Place::Member &m : place_->members)
        if (m.widget)
            out.append(m.widget);
    return out;
}

void ControlStack::setShown(QWidget *member, bool shown) {
    auto *m = const_cast<Place::Member *>(place_->find(member));
    if (!m)
        return;
    m->shown = shown;
    update();
}

bool ControlStack::isShown(const QWidget *member) const {
    const Place::Member *m = place_->find(member);
    return m && m->shown;
}

QWidget *ControlStack::visibleMember() const {
    for (const Place::Member &m : place_->members)
        if (m.widget && m.shown)
            return m.widget;
    return nullptr;
}

// setVisible() on a child of a hidden window only records the wish, so this
// is right whether or not the window is on screen.
void ControlStack::update() const {
    QWidget *top = visibleMember();
    // Hide first, so that two members are never visible at once.
    for (const Place::Member &m : place_->members)
        if (m.widget && m.widget != top && !m.widget->isHidden())
            m.widget->setVisible(false);
    if (top && top->isHidden())
        top->setVisible(true);
}

} // namespace quarrix
