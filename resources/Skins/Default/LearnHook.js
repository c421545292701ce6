// Learn mode of the skin: while it is on, a click on a control does not work the control but
// names its property to the learner, and the next key or controller message the user
// touches is bound to it.
//
// A control takes part by a non-empty string property "learnPath" or, failing that, "path"
// (the property it drives); "learnAllowedTypes" (1 continuous values only, 2 on/off values
// only, 0 either) narrows what the learner may make of it.
.pragma library

var modePath = "/GUI/Scripted/LearnMode"

// The learn mode switch, registered once by the main view; a start finds it off (a new
// switch of the tree starts on).
function register(pellor) {
    var mode = pellor.getProperty(modePath)
    if (!mode || !mode.translator)
        pellor.createProperty("LearnMode", false, 1)
    mode = pellor.getProperty(modePath)
    if (mode && mode.translator)
        mode.translator.state = false
}

function isOn(pellor) {
    var mode = pellor.getProperty(modePath)
    return mode !== null && mode.translator !== null && mode.translator.state === true
}

// The property a control stands for in learn mode, or "".
function pathOf(item) {
    if (!item)
        return ""
    if (typeof item.learnPath === "string" && item.learnPath !== "")
        return item.learnPath
    if (typeof item.path === "string" && item.path.charAt(0) === "/")
        return item.path
    return ""
}

// The innermost control below (x, y) of from (in from's coordinates) that takes part in
// learn mode, or null.
function controlAt(from, x, y) {
    var found = null
    var item = from
    var point = Qt.point(x, y)
    while (item) {
        if (pathOf(item) !== "")
            found = item
        var child = item.childAt(point.x, point.y)
        if (!child)
            break
        point = item.mapToItem(child, point.x, point.y)
        item = child
    }
    return found
}

// Names the control's property to the learner, replacing a request still waiting for its
// key or message. Returns the path named, or "" when the control takes no part.
function claim(pellor, item) {
    var path = pathOf(item)
    if (path === "")
        return ""
    var types = typeof item.learnAllowedTypes === "number" ? item.learnAllowedTypes : 0
    pellor.stopLearning()
    pellor.learn(path, "", "", types, 0)
    return path
}

// Learn mode off: the request under way ends.
function finish(pellor) {
    pellor.stopLearning()
}
