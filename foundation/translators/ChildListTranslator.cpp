/*
 * Keeps a child list as one packed payload and rebuilds that payload for each accepted change.
 * addChild() and removeChild() only send messages; modifyState() turns a message into a new list
 * through appendEntry() or removeEntry(), and a refused message hands back the current value. The
 * readers fetch the property state, check its type and parse it anew, holding the State locally
 * because the parsed entries point into its bytes. ChildFactory works from the other side: it sees
 * a complete list before it is accepted, compares its names with the old ones and has objects made
 * or dropped to match.
 */
#include "foundation/translators/ChildListTranslator.h"

#include "foundation/translators/CLTUtils.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/state/StateMap.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Equality is by content, so two separately built but identical lists count as the same. The size
// test keeps memcmp away from the data pointers of empty payloads.
bool sameState(const State& a, const State& b)
{
    return a.type() == b.type() && a.size() == b.size()
        && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

// Keeps order and duplicates, so name j belongs to entry j; checkStateOperation() relies on that
// when it goes from a name back to its entry.
QStringList namesOf(const std::vector<CLTUtils::Entry>& entries)
{
    QStringList names;
    for (const CLTUtils::Entry& entry : entries)
        names.append(QString::fromUtf8(entry.name));
    return names;
}

/** Where the last entry of a checked list ends; bytes behind it belong to no
    entry and are not carried into a changed list. */
int listEnd(const std::vector<CLTUtils::Entry>& entries)
{
    // An empty list ends after its count, at 4, even if the payload has size 0. A single entry at
    // offset 4 with L = 2 and T = 4 takes 14 bytes and ends at 18.
    return entries.empty() ? 4 : entries.back().offset + entries.back().size;
}

State appendEntry(const State& current, const State& change)
{
    if (!PayloadFields::hasMessageLayout(change, 8, Q_FUNC_INFO))
        return current;
    const std::int32_t nameLength = PayloadFields::read<std::int32_t>(change.data());
    const std::int32_t typeLength = PayloadFields::read<std::int32_t>(change.data() + 4);
    const char* name = change.data() + 8;
    // The lengths are tested before any text byte is touched, and by subtraction, so huge values
    // cannot overflow a sum. In a 15-byte message 7 bytes remain for the texts: lengths 3 and 4
    // fit, 3 and 5 are refused. A length above 0 must also end on its NUL, as later readers use
    // the texts as C strings.
    if (nameLength < 0 || typeLength < 0 || nameLength > change.size() - 8
        || typeLength > change.size() - 8 - nameLength || (nameLength > 0 && name[nameLength - 1] != '\0')
        || (typeLength > 0 && name[nameLength + typeLength - 1] != '\0')) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Damaged add-child message, refused: lengths" << nameLength
                              << typeLength << "size" << change.size();
        return current;
    }
    std::vector<CLTUtils::Entry> entries;
    if (!CLTUtils::readEntries(current, entries))
        return current;

    const int used = listEnd(entries);
    // Adding the name "a" without a type to an empty list gives L = 2, T = 0 and an entry of 10
    // bytes, so the new payload has 14.
    const int entrySize = 8 + nameLength + typeLength;
    State next(ChildListTranslator::TypeCode, used + entrySize);
    char* out = next.writableData();
    // The old count is left out because a new one is written below. A current value of size 0 has
    // no bytes to copy, and its used size of 4 skips this step.
    if (used > 4)
        std::memcpy(out + 4, current.data() + 4, size_t(used - 4));
    PayloadFields::write<std::int32_t>(out, std::int32_t(entries.size() + 1));
    out += used;
    PayloadFields::write<std::int32_t>(out, nameLength);
    std::memcpy(out + 4, name, size_t(nameLength));
    PayloadFields::write<std::int32_t>(out + 4 + nameLength, typeLength);
    // The message holds both lengths first and then both texts, while an entry puts each length
    // before its own text. The type is therefore read right behind the name but written 4 bytes
    // further on, after its length.
    std::memcpy(out + 8 + nameLength, name + nameLength, size_t(typeLength));
    return next;
}

State removeEntry(const State& current, const State& change)
{
    if (!PayloadFields::hasMessageLayout(change, 4, Q_FUNC_INFO))
        return current;
    std::vector<CLTUtils::Entry> entries;
    if (!CLTUtils::readEntries(current, entries))
        return current;
    const std::int32_t index = PayloadFields::read<std::int32_t>(change.data());
    // The index refers to the list as it is when the message is folded, which may differ from the
    // one the sender saw. An empty list refuses every index.
    if (index < 0 || index >= std::int32_t(entries.size()))
        return current;

    const CLTUtils::Entry& gone = entries[size_t(index)];
    const int used = listEnd(entries);
    // With entries of 10 and 14 bytes the list ends at 28. Removing the first leaves 18: the 4
    // bytes before it, then the 14 bytes from offset 14 moved down to offset 4.
    State next(ChildListTranslator::TypeCode, used - gone.size);
    char* out = next.writableData();
    std::memcpy(out, current.data(), size_t(gone.offset));
    // Must follow the copy above, which brings the old count along in its first 4 bytes.
    PayloadFields::write<std::int32_t>(out, std::int32_t(entries.size() - 1));
    const int tail = gone.offset + gone.size;
    std::memcpy(out + gone.offset, current.data() + tail, size_t(used - tail));
    return next;
}

} // namespace

// ---------------------------------------------------------------------------
// ChildFactory

class ChildListTranslator::ChildFactory::RecursionGuard
{
public:
    RecursionGuard(std::list<State>& list, const State& state)
        : m_list(list)
        , m_state(state)
    {
        m_list.push_back(state);
    }
    ~RecursionGuard()
    {
        // Finds its entry by content. That is unambiguous because checkStateOperation() refuses a
        // state equal to a listed one before it makes a guard.
        auto it = std::find_if(m_list.begin(), m_list.end(),
                               [this](const State& other) { return sameState(other, m_state); });
        if (it != m_list.end())
            m_list.erase(it);
    }
    // A copy would take the state off the list when the first of the two guards dies, ending the
    // protection too early.
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

private:
    std::list<State>& m_list;
    State m_state;
};

// A null listProperty is accepted: no filter is registered, and checks then pass without creating
// or removing children.
ChildListTranslator::ChildFactory::ChildFactory(Property* listProperty, bool failOnUnset)
    : m_listProperty(listProperty)
    , m_failOnUnset(failOnUnset)
{
    if (listProperty != nullptr)
        listProperty->addFilter(this);
}

ChildListTranslator::ChildFactory::~ChildFactory() = default;

void ChildListTranslator::ChildFactory::removeFilter()
{
    if (Property* list = m_listProperty.get())
        list->removeFilter(this);
}

// The result is not used by checkStateOperation(), so a derived class cannot stop a list change by
// returning false here.
bool ChildListTranslator::ChildFactory::removeChild(const char*)
{
    return true;
}

// Compares names only: going from a, b to b, c removes a and creates c, while b keeps its object
// even if its type text changed. Returning false refuses the new value.
bool ChildListTranslator::ChildFactory::checkStateOperation(StateChannel::MessageType type, const State& state)
{
    const bool alreadyChecking = std::any_of(m_inProgress.begin(), m_inProgress.end(),
                                             [&state](const State& other) { return sameState(other, state); });
    if (alreadyChecking)
        return false;
    RecursionGuard guard(m_inProgress, state);

    // Children are made from complete lists only; a local modify comes back as a replace.
    if (type != StateChannel::Replace)
        return true;
    // Holds the property for the rest of the check, which calls into derived classes.
    zem::refptr<Property> list = m_listProperty.get();
    if (!list || state.type() != TypeCode)
        return true;

    std::vector<CLTUtils::Entry> entries;
    if (!CLTUtils::readEntries(state, entries))
        return false; // a damaged list would remove every child

    // Must be read before set() below replaces the old list. Without a ChildListTranslator on the
    // property the old list counts as empty, so every entry is created and none removed.
    QStringList oldNames;
    if (auto* translator = dynamic_cast<ChildListTranslator*>(list->translator()))
        oldNames = translator->children();

    // The new list stands at once, so objects created below find themselves listed.
    list->set(state, false);

    const QStringList newNames = namesOf(entries);
    for (const QString& name : oldNames) {
        // The UTF-8 text is a temporary that lives only until removeChild() returns; an override
        // that needs the name later must copy it.
        if (!newNames.contains(name))
            removeChild(name.toUtf8().constData());
    }
    for (int j = 0; j < newNames.size(); ++j) {
        if (!oldNames.contains(newNames[j]))
            createChild(entries[size_t(j)].name, entries[size_t(j)].type);
    }
    return true;
}

bool ChildListTranslator::ChildFactory::_createChild(const char* name, const char* type)
{
    // An unset result means there is no value to store. It counts as success unless m_failOnUnset
    // was set.
    const State initial = createChild(name, type);
    if (initial.isUnset())
        return !m_failOnUnset;
    zem::refptr<Property> list = m_listProperty.get();
    zem::refptr<StateMap> map = list ? list->map() : nullptr;
    if (!map) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "No list property or map for child" << name;
        return true;
    }
    // A list at "a/list" and a child "x" give "a/list/x"; a null name leaves the path ending in
    // the slash.
    const std::string path = list->path() + "/" + (name != nullptr ? name : "");
    map->getProperty(path.c_str())->replace(initial, true);
    return true;
}

// ---------------------------------------------------------------------------
// ChildListTranslator

ChildListTranslator::ChildListTranslator() = default;

ChildListTranslator::ChildListTranslator(Property* property)
    : Translator(property)
{
}

ChildListTranslator::~ChildListTranslator() = default;

// Writes no count and relies on a new payload starting out zeroed.
State ChildListTranslator::createInitialState()
{
    return State(TypeCode, 4);
}

State ChildListTranslator::createInitialState(const QStringList& names)
{
    std::vector<QByteArray> utf8;
    int size = 4;
    for (const QString& name : names) {
        utf8.push_back(name.toUtf8());
        // The 13 extra bytes are the name length (4), the NUL (1), the type length (4) and the
        // type bytes (4). "ab" thus takes 15, the same step as 12 + nameLength below with
        // nameLength 3. The sizes come from the UTF-8 bytes, since a character may need several.
        size += utf8.back().size() + 13;
    }
    State state(TypeCode, size);
    char* out = state.writableData();
    PayloadFields::write<std::int32_t>(out, std::int32_t(names.size()));
    out += 4;
    for (const QByteArray& name : utf8) {
        const std::int32_t nameLength = name.size() + 1;
        PayloadFields::write<std::int32_t>(out, nameLength);
        // The length includes the NUL that QByteArray keeps behind its data.
        std::memcpy(out + 4, name.constData(), size_t(nameLength));
        // An empty type text stored in four zero bytes.
        PayloadFields::write<std::int32_t>(out + 4 + nameLength, 4);
        out += 12 + nameLength;
    }
    return state;
}

const char* ChildListTranslator::layoutProblem(const State& state)
{
    std::vector<CLTUtils::Entry> entries;
    return CLTUtils::readEntries(state, entries) ? nullptr : "damaged child list";
}

State ChildListTranslator::modifyState(State current, const State& change)
{
    // An unset value is let through to the edit; a value of any other type is returned untouched.
    if (current.type() != TypeCode && !current.isUnset())
        return current;
    switch (change.type()) {
    case CLTUtils::AddChild: return appendEntry(current, change);
    case CLTUtils::RemoveChild: return removeEntry(current, change);
    default: return current;
    }
}

void ChildListTranslator::onStateChanged()
{
    emit numChildrenChanged();
    Translator::onStateChanged();
}

// A damaged list gives 0, as readEntries() then leaves no entries; -1 is kept for the wrong type.
int ChildListTranslator::numChildren()
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return -1;
    std::vector<CLTUtils::Entry> entries;
    CLTUtils::readEntries(state, entries);
    return int(entries.size());
}

// A wrong type gives an empty text, whereas a bad index gives null, so callers must be ready for
// both. childTypeAt() does the same.
const char* ChildListTranslator::childAt(int index) const
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return "";
    return CLTUtils::childAt(index, state);
}

const char* ChildListTranslator::childTypeAt(int index) const
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return "";
    return CLTUtils::childTypeAt(index, state);
}

bool ChildListTranslator::hasChild(const char* name)
{
    const State state = propertyState();
    if (name == nullptr || !checkState(state, TypeCode))
        return false;
    std::vector<CLTUtils::Entry> entries;
    CLTUtils::readEntries(state, entries);
    // strcmp needs the NUL that readEntries() has checked. The match is exact and case-sensitive.
    return std::any_of(entries.begin(), entries.end(),
                       [name](const CLTUtils::Entry& entry) { return std::strcmp(entry.name, name) == 0; });
}

QStringList ChildListTranslator::children()
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return QStringList();
    std::vector<CLTUtils::Entry> entries;
    CLTUtils::readEntries(state, entries);
    return namesOf(entries);
}

void ChildListTranslator::addChild(const char* name, const char* type)
{
    sendStateModify(CLTUtils::makeAddChild(name, type));
    emit numChildrenChanged();
}

void ChildListTranslator::removeChild(int index)
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return;
    std::vector<CLTUtils::Entry> entries;
    CLTUtils::readEntries(state, entries);
    if (index < 0 || index >= int(entries.size()))
        return;
    // state keeps the payload alive, so the name outlives the change.
    const QString name = QString::fromUtf8(entries[size_t(index)].name);
    sendStateModify(CLTUtils::makeRemoveChild(index));
    emit numChildrenChanged();
    emit childRemoved(name);
}

// Reads the list again after each removal because later entries move down. With x, y, x it removes
// index 0, then index 1 of y, x, and ends when no x is left. name is compared again each round, so
// it must not point into the list being changed, as a result of childAt() does.
void ChildListTranslator::removeChild(const char* name)
{
    if (name == nullptr)
        return;
    for (;;) {
        const State state = propertyState();
        if (!checkState(state, TypeCode))
            return;
        std::vector<CLTUtils::Entry> entries;
        CLTUtils::readEntries(state, entries);
        const auto it = std::find_if(entries.begin(), entries.end(), [name](const CLTUtils::Entry& entry) {
            return std::strcmp(entry.name, name) == 0;
        });
        if (it == entries.end())
            return;
        removeChild(int(it - entries.begin()));
        // A refused removal leaves the list as it was; stop rather than ask again.
        if (propertyState().data() == state.data())
            return;
    }
}

void ChildListTranslator::removeChild(const QString& name)
{
    removeChild(name.toUtf8().constData());
}
