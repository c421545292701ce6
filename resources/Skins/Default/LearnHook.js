// Learn mode of the skin: while it is on, a click on a control does not work the control but
// names its property to the learner, and the next key or controller message the user
// touches is bound to it.
//
// A control takes part by a non-empty string property "learnPath" or, failing that, "path"
// (the property it drives); "learnAllowedTypes" (1 continuous values only, 2 on/off values
// only, 0 either) narrows what the learner may make of it.
.pragma library

var modePath = "/GUI/Scripted/LearnMode"
var learnerBase = "/Engine/AssignmentLearner/"
var snapshotPath = learnerBase + "LearnSnapShot"
var interactionPath = learnerBase + "LearnKeyInteraction"

// What a key learned on a continuous control may do: the key interactions that suit a DJ,
// first the default of a first key (a second key on the same control steps the other way).
var templateInteraction = -1
var stepUp = 6
var stepDown = 7
var setHere = 2
var reset = 8
var continuousChoices = [
    { interaction: stepUp, name: "stepUp", text: "STEP UP", tip: "Each press moves it a step up; held, it runs on" },
    { interaction: stepDown, name: "stepDown", text: "STEP DOWN", tip: "Each press moves it a step down; held, it runs on" },
    { interaction: setHere, name: "setHere", text: "SET HERE", tip: "The key brings it back to where it stands now" },
    { interaction: reset, name: "reset", text: "RESET", tip: "The key puts it back to its default" }
]

function choiceText(interaction) {
    for (var i = 0; i < continuousChoices.length; ++i)
        if (continuousChoices[i].interaction === interaction)
            return continuousChoices[i].text
    return ""
}

// Whether the property at path holds a value on a scale (a fader's, a knob's), which a key
// can only step, set or reset.
function isContinuous(pellor, path) {
    var property = path !== "" ? pellor.getProperty(path) : null
    var tr = property ? property.translator : null
    return tr !== null && tr.unnormalized !== undefined && tr.minimum !== undefined
}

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
// interaction is what a key learned for it is to do (templateInteraction: what suits the
// control's kind).
function claim(pellor, item, interaction) {
    var path = pathOf(item)
    if (path === "")
        return ""
    var types = typeof item.learnAllowedTypes === "number" ? item.learnAllowedTypes : 0
    finish(pellor)
    choose(pellor, interaction)
    pellor.learn(path, "", "", types, 0)
    return path
}

// What the key the learner waits for is to do; read when the key comes.
function choose(pellor, interaction) {
    var property = pellor.getProperty(interactionPath)
    if (property && property.translator)
        property.translator.value = interaction
}

// Names the snapshot whose "Active" switch is at path to the learner: the next key, with the
// modifiers held, recalls it.
function claimSnapshot(pellor, path) {
    finish(pellor)
    setText(pellor, snapshotPath, path)
    return path
}

function setText(pellor, path, text) {
    var property = pellor.getProperty(path)
    if (property && property.translator && property.translator.string !== text)
        property.translator.string = text
}

// Learn mode off, or another control named: the request under way ends.
function finish(pellor) {
    pellor.stopLearning()
    setText(pellor, snapshotPath, "")
}
