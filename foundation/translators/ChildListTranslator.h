#pragma once
#include "foundation/state/Property.h"
#include "foundation/translators/Translator.h"

#include <QString>
#include <QStringList>

#include <list>

/**
    The typed view of a child list (type 5): the ordered names, each with a
    type text, of a node's listed properties and child nodes. State files walk
    it to save and restore a node; views bind to it to show lists of names.
*/
class ChildListTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int numChildren READ numChildren NOTIFY numChildrenChanged)
    Q_PROPERTY(QStringList children READ children NOTIFY numChildrenChanged)
    Q_PROPERTY(int numEntries READ numChildren NOTIFY numChildrenChanged)
    Q_PROPERTY(QStringList entries READ children NOTIFY numChildrenChanged)

public:
    /** Type code of a child list. */
    static constexpr int TypeCode = 5;

    /**
        A filter on a child list that creates and removes the objects behind
        its entries whenever a complete new list arrives. A derived class makes
        the objects; its owner calls removeFilter() before dropping it.
    */
    class ChildFactory : public Property::Filter
    {
    public:
        /** Watches listProperty and registers itself as its filter. With
            failOnUnset, _createChild() fails when no value was made. */
        ChildFactory(Property* listProperty, bool failOnUnset);
        ~ChildFactory() override;

        /** Creates and removes children for a replace; accepts modifies, and
            refuses a check of a value that is already being checked further up. */
        bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

        /** Leaves the list property (destruction does not). */
        virtual void removeFilter();
        /** Creates the object behind a new entry and returns the initial value
            for its property, or the unset State. */
        virtual State createChild(const char* name, const char* type) = 0;
        /** Removes the object behind an entry; the default does nothing. */
        virtual bool removeChild(const char* name);

    protected:
        /** Creates a child and gives its value to the property at list path +
            "/" + name; false only when nothing was made and failOnUnset is set. */
        bool _createChild(const char* name, const char* type);

    private:
        /** Keeps the state in the in-progress list for one check. */
        class RecursionGuard;

        zem::weakptr<Property> m_listProperty;
        bool m_failOnUnset;
        std::list<State> m_inProgress;
    };

    /** Exists for the QML type system only: a fatal misuse. */
    ChildListTranslator();
    /** The translator of property. */
    explicit ChildListTranslator(Property* property);
    ~ChildListTranslator() override;

    /** The empty list: count 0 (4 bytes). */
    static State createInitialState();
    /** A list of names, each with an empty type text stored in four zero bytes. */
    static State createInitialState(const QStringList& names);
    /** Why state cannot be read as a type-5 value, or null when it can: its payload must hold every
        entry's lengths and NUL-ended texts inside the payload. Asked before a value read from a
        file is applied. */
    static const char* layoutProblem(const State& state);

    State modifyState(State current, const State& change) override;
    void onStateChanged() override;

    /** The number of entries; -1 for a value of another type. */
    int numChildren();
    /** The name at index (null out of range); points into the current value
        and stays valid until the value next changes. */
    const char* childAt(int index) const;
    /** The type text at index (empty when none; null out of range). */
    const char* childTypeAt(int index) const;
    /** True when some entry has exactly this name. */
    bool hasChild(const char* name);
    /** Every name, in list order. */
    QStringList children();

    /** Appends an entry (no duplicate check: callers check hasChild first). */
    void addChild(const char* name, const char* type);
    /** Removes the entry at index; nothing happens out of range. */
    void removeChild(int index);
    /** Removes every entry of that name. */
    void removeChild(const char* name);

public slots:
    /** Removes every entry of that name. */
    void removeChild(const QString& name);

signals:
    void numChildrenChanged();
    void childAdded(QString id);
    void childRemoved(QString id);
};
