#pragma once
// The holder of the process-wide instances (the file managers and a few services).

namespace Pellor {

/**
    One static instance pointer per class T. The engine root creates and destroys the
    instances on its own thread, before other threads use them and after they stop;
    there is no locking.
*/
template <class T>
class Singleton
{
public:
    Singleton() = delete;

    /** The one T, null before creation and after destruction. */
    static inline T* theInstance_ = nullptr;
    /** Set when the instance is created and never reset. */
    static inline bool alreadyInstanciated_ = false;

    /** Creates the instance (replacing none) from the given arguments. */
    template <typename... Args>
    static T* create(Args&&... args)
    {
        if (!theInstance_) {
            theInstance_ = new T(static_cast<Args&&>(args)...);
            alreadyInstanciated_ = true;
        }
        return theInstance_;
    }

    /** Deletes the instance and clears the pointer. */
    static void destroy()
    {
        delete theInstance_;
        theInstance_ = nullptr;
    }
};

} // namespace Pellor
