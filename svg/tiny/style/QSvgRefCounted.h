#pragma once

namespace Pellor {

/**
    Base of the objects that SVG nodes share: style properties and SVG fonts.

    The count is a plain integer: documents live on one thread, and a property
    is taken and dropped many times per draw. A new object has count 0 and
    belongs to nobody until a QSvgRefCounter takes it; the last release deletes it.
*/
class QSvgRefCounted
{
public:
    QSvgRefCounted() = default;
    virtual ~QSvgRefCounted() = default;

    QSvgRefCounted(const QSvgRefCounted&) = delete;
    QSvgRefCounted& operator=(const QSvgRefCounted&) = delete;

    /** Takes one reference. */
    void ref() { ++m_refCount; }

    /** Drops one reference; the last one deletes the object. */
    void deref()
    {
        if (--m_refCount == 0)
            delete this;
    }

    /** The number of references held now. */
    int refCount() const { return m_refCount; }

private:
    int m_refCount = 0;
};

} // namespace Pellor
