#pragma once

namespace Pellor {

/**
    Holds one reference to a QSvgRefCounted object (a style property or an SVG
    font) for as long as it points to it. Copies take their own reference.
*/
template <class T>
class QSvgRefCounter
{
public:
    QSvgRefCounter() = default;

    QSvgRefCounter(T* object)
        : m_object(object)
    {
        if (m_object != nullptr)
            m_object->ref();
    }

    QSvgRefCounter(const QSvgRefCounter& other)
        : QSvgRefCounter(other.m_object)
    {
    }

    QSvgRefCounter(QSvgRefCounter&& other) noexcept
        : m_object(other.m_object)
    {
        other.m_object = nullptr;
    }

    ~QSvgRefCounter()
    {
        if (m_object != nullptr)
            m_object->deref();
    }

    QSvgRefCounter& operator=(T* object)
    {
        // Take the new reference first: the new object may live only through the old one.
        if (object != nullptr)
            object->ref();
        T* old = m_object;
        m_object = object;
        if (old != nullptr)
            old->deref();
        return *this;
    }

    QSvgRefCounter& operator=(const QSvgRefCounter& other) { return *this = other.m_object; }

    QSvgRefCounter& operator=(QSvgRefCounter&& other) noexcept
    {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (old != nullptr)
                old->deref();
        }
        return *this;
    }

    T* data() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    operator T*() const { return m_object; }

private:
    T* m_object = nullptr;
};

} // namespace Pellor
