#pragma once
// Widget event hooks: a widget holds a plain, non-owning HandledEvent* per
// event it reports (null for none) and calls occured() from its own event
// handling on the main thread. A controller binds one of its member
// functions with EventHandler<T> and owns that object; it must outlive every
// widget pointing at it.

class HandledEvent
{
public:
    virtual ~HandledEvent() = default;
    virtual void occured() = 0;
};

template <class T>
class EventHandler : public HandledEvent
{
public:
    using Method = void (T::*)();

    EventHandler(T *object_, Method method_) : object(object_), method(method_) {}
    ~EventHandler() override = default;

    void occured() override { (object->*method)(); }

    T *object;     // not owned
    Method method; // may be virtual: dispatches to the object's override
};

// Fires hook when one is set.
inline void FireHook(HandledEvent *hook)
{
    if (hook)
        hook->occured();
}
