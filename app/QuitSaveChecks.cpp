/*
 * Keeps one list of saving checks for the whole process, each filed under its owner's address, and
 * gathers their failure lines at quit.
 */
#include "app/QuitSaveChecks.h"

#include <utility>
#include <vector>

namespace Pellor {

namespace {

struct OwnedCheck
{
    // Only compared, never dereferenced.
    const void* owner;
    QuitSaveCheck check;
};

std::vector<OwnedCheck>& quitSaveChecks()
{
    static std::vector<OwnedCheck> checks;
    return checks;
}

} // namespace

void setQuitSaveCheck(const void* owner, QuitSaveCheck check)
{
    std::vector<OwnedCheck>& checks = quitSaveChecks();
    for (auto at = checks.begin(); at != checks.end(); ++at) {
        if (at->owner != owner)
            continue;
        // A replacement keeps its place in the running order. Erasing invalidates the iterator, so
        // the loop must be left right after it.
        if (check)
            at->check = std::move(check);
        else
            checks.erase(at);
        return;
    }
    if (check)
        checks.push_back({owner, std::move(check)});
}

QStringList runQuitSaveChecks()
{
    QStringList notSaved;
    // A copy: a check may take itself out.
    const std::vector<OwnedCheck> checks = quitSaveChecks();
    for (const OwnedCheck& owned : checks) {
        const QString line = owned.check();
        if (!line.isEmpty())
            notSaved << line;
    }
    return notSaved;
}

} // namespace Pellor
